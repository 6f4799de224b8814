// The page around the program: starts kirveth-program.js, shows its canvas, passes the keys
// typed on the page, and offers each analysis file for download.
//
// The program calls Module.page (see src/kit/web.cpp) to show the canvas, read keys, wait and
// hand the page a turn. Other scripts on the page use window.kirveth:
//   kirveth.type(text, enter = true)  types a reply into the program as a person would, at
//                                     the next prompt (a Promise, settled once typed)
//   kirveth.files()                   the analysis files of this page session: [{name, text}]
//   kirveth.state                     'loading', 'reply', 'running' or 'ended'
// and these events on document:
//   kirveth:prompt    a reply is awaited (detail: {count}, the replies asked so far)
//   kirveth:analysis  an analysis file was written (detail: {name, text})
//   kirveth:caption   the title became the program's latest caption (detail: {caption})
//   kirveth:key       a key typed on the page went to the program (detail: {code}); the
//                     page alone decides which keys do (keyFor below)
//   kirveth:exit      the program ended (detail: {status}, its exit status where known)
'use strict';

(function () {
  const params = new URLSearchParams(window.location.search);
  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d', {alpha: false});
  // White, the window's background, until the program draws (an opaque canvas starts black).
  context.fillStyle = '#fff';
  context.fillRect(0, 0, canvas.width, canvas.height);
  const caretBox = document.getElementById('caret');
  const status = document.getElementById('status');
  const downloads = document.getElementById('downloads');

  // The program's working folder in its in-memory file system, and where the analysis files
  // of this page session are kept between reloads of the page.
  const FOLDER = '/kirveth';
  const STORE = 'kirveth.analysis.';

  const startSize = [window.innerWidth, window.innerHeight];

  // Keys: codes typed and not yet read, and the program's wait for the next one.
  let keys = [];
  let keyWaiter = null;
  let replying = false;     // a reply is being read
  let enterSent = false;    // ... and its Enter has been typed already
  let replies = 0;
  const pending = [];       // kirveth.type() texts waiting for a prompt

  const kirveth = {state: 'loading', type, files};
  window.kirveth = kirveth;

  function emit(name, detail) {
    document.dispatchEvent(new CustomEvent('kirveth:' + name, {detail}));
  }

  function setState(state) {
    kirveth.state = state;
    document.body.dataset.state = state;
  }

  function deliver(code) {
    if (code === 13) enterSent = true;
    if (keyWaiter) {
      const wake = keyWaiter;
      keyWaiter = null;
      wake(code);
    } else {
      keys.push(code);
    }
  }

  // Hands queued kirveth.type() texts to the reply being read, up to its Enter.
  function feed() {
    while (replying && !enterSent && pending.length) {
      const p = pending.shift();
      for (const code of p.codes) deliver(code);
      p.resolve();
    }
  }

  function type(text, enter = true) {
    const codes = Array.from(String(text), (c) => c.codePointAt(0))
        .filter((c) => c >= 32 && c < 256 && c !== 127);
    if (enter) codes.push(13);
    return new Promise((resolve) => {
      pending.push({codes, resolve});
      feed();
    });
  }

  // Enter, Backspace and printable characters, as the desktop's window takes them. Keys
  // typed into the page's own fields, and shortcuts, stay the browser's.
  function codeOf(event) {
    const altGr = event.ctrlKey && event.altKey;
    if (!altGr && (event.ctrlKey || event.metaKey || event.altKey)) return -1;
    if (event.key === 'Enter') return 13;
    if (event.key === 'Backspace') return 8;
    if (event.key.length === 1) {
      const c = event.key.codePointAt(0);
      return c >= 32 && c < 256 && c !== 127 ? c : -1;
    }
    return -1;
  }

  // Keys that belong to the page's own controls: every key of a field that takes text, the
  // keys that press a button, a link or a summary, and the Space that checks a box or an
  // unchecked radio button. Every other key, wherever the focus is, is the program's: digits
  // typed with a preset's radio button focused, and their Return, are a reply (the Return
  // does not submit the lesson's form).
  function forControl(event) {
    const t = event.target;
    if (!(t instanceof HTMLElement)) return false;
    const pressKey = event.key === 'Enter' || event.key === ' ';
    if (t.tagName === 'INPUT') {
      if (t.type === 'radio') return event.key === ' ' && !t.checked;
      if (t.type === 'checkbox') return event.key === ' ';
      if (/^(button|submit|reset|image)$/.test(t.type)) return pressKey;
      return true;
    }
    if (t.isContentEditable || /^(TEXTAREA|SELECT)$/.test(t.tagName)) return true;
    return /^(BUTTON|A|SUMMARY)$/.test(t.tagName) && pressKey;
  }

  // The program's code for a key typed on the page, or -1 where the key is the page's or
  // the browser's.
  function keyFor(event) {
    if (kirveth.state === 'ended' || forControl(event)) return -1;
    return codeOf(event);
  }

  window.addEventListener('keydown', (event) => {
    const code = keyFor(event);
    if (code < 0) return;
    event.preventDefault();
    deliver(code);
    emit('key', {code});
  });

  // A turn of the page's event loop: a message to ourselves comes back after the events and
  // the painting that are due, without the clamping of timers.
  const channel = new MessageChannel();
  const turns = [];
  channel.port1.onmessage = () => turns.shift()();

  function files() {
    const list = [];
    for (let i = 0; i < sessionStorage.length; ++i) {
      const key = sessionStorage.key(i);
      if (key.startsWith(STORE)) list.push({name: key.slice(STORE.length), text: sessionStorage.getItem(key)});
    }
    return list.sort((a, b) => a.name.localeCompare(b.name, 'en', {numeric: true}));
  }

  function offer(name, text) {
    if (document.getElementById('file-' + name)) return;
    const item = document.createElement('li');
    const link = document.createElement('a');
    link.id = 'file-' + name;
    link.download = name;
    link.href = URL.createObjectURL(new Blob([latin1Bytes(text)], {type: 'text/plain'}));
    link.textContent = 'Analysis file ' + name;
    item.appendChild(link);
    downloads.appendChild(item);
    downloads.hidden = false;
  }

  function latin1Bytes(text) {
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
    return bytes;
  }

  // Keeps every file the program wrote into its folder, and offers it.
  function collect() {
    const FS = Module.FS;
    for (const name of FS.readdir(FOLDER)) {
      if (name === '.' || name === '..' || sessionStorage.getItem(STORE + name) !== null) continue;
      const bytes = FS.readFile(FOLDER + '/' + name);
      let text = '';
      for (let i = 0; i < bytes.length; i += 8192)
        text += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
      try {
        sessionStorage.setItem(STORE + name, text);
      } catch (e) {
        console.warn('kirveth: the analysis file ' + name + ' is kept only until the page is left');
      }
      offer(name, text);
      emit('analysis', {name, text});
    }
  }

  // The files of earlier runs in this page session: offered again, and put back into the
  // folder, so that the next file takes the next free number as on the desktop.
  function restore() {
    const FS = Module.FS;
    FS.mkdir(FOLDER);
    for (const f of files()) {
      FS.writeFile(FOLDER + '/' + f.name, latin1Bytes(f.text));
      offer(f.name, f.text);
    }
    FS.chdir(FOLDER);
  }

  const page = {
    screenOption: () => params.get('screen'),
    size: () => startSize,
    open(width, height, caption) {
      canvas.width = width;
      canvas.height = height;
      document.title = caption;
      if (status.dataset.loading) status.textContent = '';
      delete status.dataset.loading;
      setState('running');
    },
    // The program closed its window: it has ended (its exit status follows, where the
    // runtime reports it).
    close() {
      ended();
    },
    caption(text) {
      document.title = text;
      emit('caption', {caption: text});
    },
    present(pixels, width, height) {
      context.putImageData(new ImageData(pixels, width, height), 0, 0);
    },
    caret(visible, x, y, width, height) {
      caretBox.hidden = !visible;
      if (!visible) return;
      caretBox.style.left = x + 'px';
      caretBox.style.top = y + 'px';
      caretBox.style.width = width + 'px';
      caretBox.style.height = height + 'px';
    },
    beginReply() {
      collect();
      keys = [];
      replying = true;
      enterSent = false;
      setState('reply');
      document.body.dataset.prompts = ++replies;
      emit('prompt', {count: replies});
      feed();
    },
    endReply() {
      replying = false;
      setState('running');
    },
    nextKey() {
      if (keys.length) return Promise.resolve(keys.shift());
      return new Promise((resolve) => { keyWaiter = resolve; });
    },
    wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    turn: () => new Promise((resolve) => {
      turns.push(resolve);
      channel.port2.postMessage(0);
    }),
    message(text, caption) {
      status.textContent = caption + ': ' + text;
    },
  };

  function ended(code = 0) {
    if (kirveth.state === 'ended') return;
    collect();
    setState('ended');
    caretBox.hidden = true;
    document.getElementById('again').hidden = false;
    if (!status.textContent) status.textContent = 'The program has ended.';
    emit('exit', {status: code});
  }

  const args = [];
  if (params.has('seed')) args.push('--seed', params.get('seed'));

  window.Module = {
    page,
    arguments: args,
    preRun: [restore],
    print: (line) => console.log(line),
    printErr(line) {
      console.warn(line);
      if (/^kirveth: /.test(line)) {
        // The page gave ?seed= as --seed: its refusal is said of what the address holds.
        const seed = /^--seed: (expected .*), got '(.*)'$/.exec(line.slice(9));
        status.textContent = seed ? `?seed=${seed[2]} is not a seed: ${seed[1]}` : line.slice(9);
        delete status.dataset.loading;
      }
    },
    onExit: ended,
    onAbort(what) {
      setState('ended');
      status.textContent = 'The program stopped: ' + what;
    },
  };

  document.getElementById('again').addEventListener('click', () => window.location.reload());

  // A program that cannot be fetched is said, not left loading.
  function notLoaded(what) {
    if (kirveth.state !== 'loading') return;
    setState('ended');
    delete status.dataset.loading;
    status.textContent = 'The program could not be loaded: ' + what;
  }
  window.addEventListener('unhandledrejection', (event) => notLoaded(String(event.reason)));
  // Opened from the disk, the page loads its scripts, but browsers refuse it the .wasm; the
  // program's own failure is not told to the page then (each file is an origin of its own),
  // so the page asks for the file itself.
  if (window.location.protocol === 'file:') {
    fetch('kirveth-program.wasm', {method: 'HEAD'}).catch(() => notLoaded(
        'a page opened from the disk cannot load its WebAssembly in most browsers. Put this ' +
        'folder on a web server (any static one will do).'));
  }

  // The program starts once the page's other scripts have run (the lesson is a module, run
  // after the page is parsed), so that what they ask of it is asked before it starts.
  function startProgram() {
    const program = document.createElement('script');
    program.src = 'kirveth-program.js';
    program.onerror = () => notLoaded('kirveth-program.js is missing.');
    document.body.appendChild(program);
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', startProgram);
  else startProgram();
})();
