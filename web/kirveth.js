// SPDX-License-Identifier: GPL-3.0-or-later
// The page around the program: starts kirveth-program.js, shows its canvas, passes the keys
// typed on the page, and offers each analysis file for download.
//
// The program calls Module.page (see src/kit/web.cpp) to show the canvas, read keys, wait and
// hand the page a turn. Other scripts on the page use window.kirveth:
//   kirveth.type(text, enter = true)  types a reply into the program as a person would, at
//                                     the next prompt (a Promise, settled once typed)
//   kirveth.files()                   the analysis files of this page session: [{name, text}]
//   kirveth.state                     'loading', 'reply', 'running' or 'ended'
//   kirveth.build                     'simd' or 'scalar': the program's build this page runs
//   kirveth.keep(name, text, type, label, className)
//                                     offers a file for download, kept for the page session
//                                     as the analysis files are (a Promise-free call)
//   kirveth.room()                    the page's room for the program, in CSS pixels (the
//                                     lesson narrows it); the program is given it in device
//                                     pixels, so that its pixels are the screen's
//   kirveth.scale                     device pixels per CSS pixel of the program's display
// and these events on document:
//   kirveth:prompt    a reply is awaited (detail: {count}, the replies asked so far)
//   kirveth:analysis  an analysis file was written (detail: {name, text})
//   kirveth:caption   the title became the program's latest caption (detail: {caption})
//   kirveth:key       a key typed on the page went to the program (detail: {code}); the
//                     page alone decides which keys do (keyFor below)
//   kirveth:exit      the program ended (detail: {status}, its exit status where known)
//   kirveth:reply     a reply was read (detail: {prompt, reply}: the prompt's line and
//                     what was typed)
//
// Beside the canvas the page keeps the text of the console (#console-log, a live log for
// screen readers, shown with "Show the text"): every line the program writes and every
// reply, as the headless program writes them to its output; of the runs' headers, written
// thousands of times a series, only the latest is kept, and the running estimate is said in
// #status at most every few seconds.
'use strict';

(function () {
  const params = new URLSearchParams(window.location.search);
  // The program's WebAssembly SIMD build where the browser validates SIMD (a function of one
  // SIMD instruction), the scalar build otherwise, or with ?simd=off, or where the SIMD build
  // cannot be loaded. Both give the same series draw for draw.
  const SIMD_PROBE = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2,
                                     1, 0, 10, 10, 1, 8, 0, 65, 0, 253, 15, 253, 98, 11]);
  const simd = params.get('simd') !== 'off' && typeof WebAssembly === 'object' &&
      WebAssembly.validate(SIMD_PROBE);
  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d', {alpha: false});
  // White, the window's background, until the program draws (an opaque canvas starts black).
  context.fillStyle = '#fff';
  context.fillRect(0, 0, canvas.width, canvas.height);
  const caretBox = document.getElementById('caret');
  // #status is the polite live region, said by screen readers at its own pace and seen by
  // no one; #status-line shows the same on the screen, and during the runs the latest
  // estimate as the canvas shows it.
  const status = document.getElementById('status');
  const statusLine = document.getElementById('status-line');
  let runsLine = null;  // the latest estimate, not yet shown
  function setStatus(text) {
    status.textContent = text;
    statusLine.textContent = text;
    runsLine = null;
  }
  const downloads = document.getElementById('downloads');
  const log = document.getElementById('console-log');
  const replyForm = document.getElementById('reply-form');
  const replyField = document.getElementById('reply');

  // The program's working folder in its in-memory file system, and where the analysis files
  // of this page session are kept between reloads of the page.
  const FOLDER = '/kirveth';
  const STORE = 'kirveth.analysis.';
  // Other files offered (the lesson's), as JSON {text, type, label, className}; and the
  // names of files that the browser's storage could not hold, so that a name is never
  // given twice in a page session.
  const OTHER = 'kirveth.file.';
  const LOST = 'kirveth.lost.';

  const startSize = [window.innerWidth, window.innerHeight];
  // Laid out for the page, the program is given the page's size in device pixels and its
  // canvas is shown one pixel per device pixel, sharp at any devicePixelRatio; a ?screen=
  // is shown one pixel per CSS pixel. Either is scaled down to fit the page's width.
  const scale = params.has('screen') ? 1 : (window.devicePixelRatio || 1);

  // Keys: codes typed and not yet read, and the program's wait for the next one.
  let keys = [];
  let keyWaiter = null;
  let replying = false;     // a reply is being read
  let enterSent = false;    // ... and its Enter has been typed already
  let replies = 0;
  const pending = [];       // kirveth.type() texts waiting for a prompt

  const kirveth = {state: 'loading', type, files, keep, room: () => startSize, scale};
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

  // A key typed on the page into the program.
  function typed(code) {
    deliver(code);
    emit('key', {code});
  }

  window.addEventListener('keydown', (event) => {
    const code = keyFor(event);
    if (code < 0) return;
    event.preventDefault();
    typed(code);
  });

  // The reply field (a real text field, for touch keyboards and anyone who likes one) types
  // into the program as the keys do: what is added is typed, what is taken away is
  // backspaced, down to where the field and the reply agree; Return (or the touch
  // keyboard's send) ends the reply.
  const printable = (c) => c >= 32 && c < 256 && c !== 127;
  let fieldSent = '';
  replyField.addEventListener('input', () => {
    const now = Array.from(replyField.value).filter((c) => printable(c.codePointAt(0))).join('');
    let same = 0;
    while (same < fieldSent.length && same < now.length && fieldSent[same] === now[same]) ++same;
    for (let i = same; i < fieldSent.length; ++i) typed(8);
    for (const c of now.slice(same)) typed(c.codePointAt(0));
    fieldSent = now;
  });
  replyForm.addEventListener('submit', (event) => {
    event.preventDefault();
    if (kirveth.state === 'ended') return;
    typed(13);
    replyField.value = '';
    fieldSent = '';
  });
  // The touch keyboard's layout for the prompt: digits for the site count, a decimal point
  // for the pause; the deviations need a space and may need a minus sign.
  function fieldFor(prompt) {
    replyField.value = '';
    fieldSent = '';
    replyField.inputMode = /nesting sites/.test(prompt) ? 'numeric'
        : /delay/.test(prompt) ? 'decimal' : 'text';
  }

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

  // A download in the list, in the order of the names (1000, 1000-lesson.json,
  // 1000-runs.csv, 1001, ...). The analysis file's type is octet-stream, so that the
  // browser keeps its name as it is (no .txt added).
  function offer(name, blob, label, className) {
    if (document.getElementById('file-' + name)) return null;
    const item = document.createElement('li');
    item.dataset.name = name;
    const link = document.createElement('a');
    link.id = 'file-' + name;
    link.download = name;
    if (className) link.className = className;
    if (blob) link.href = URL.createObjectURL(blob);
    link.textContent = label;
    item.appendChild(link);
    const next = Array.from(downloads.children).find(
        (li) => li.dataset.name.localeCompare(name, 'en', {numeric: true}) > 0);
    downloads.insertBefore(item, next || null);
    downloads.hidden = false;
    return item;
  }
  const analysisBlob = (text) => new Blob([latin1Bytes(text)], {type: 'application/octet-stream'});

  // Says on the page, beside the file and in the status, that the browser's storage for
  // this page is full: the file is there until the page is left or reloaded.
  function notKept(name, item) {
    const note = 'The browser’s storage for this page is full: ' + name +
        ' can be downloaded until this page is left or reloaded.';
    if (item) {
      const span = document.createElement('span');
      span.className = 'not-kept';
      span.textContent = ' (not kept: download it now)';
      item.appendChild(span);
    }
    say(note);
    // The name is kept at least, so that no later file takes it.
    try {
      sessionStorage.setItem(LOST + name, '');
    } catch {
      say(note + ' Its name may be given again after a reload.');
    }
  }

  // Tries to keep an entry; false when the storage is full.
  function store(key, value) {
    try {
      sessionStorage.setItem(key, value);
      return true;
    } catch {
      return false;
    }
  }

  function keep(name, text, type, label, className) {
    const item = offer(name, new Blob([text], {type}), label, className);
    if (!item) return;
    if (!store(OTHER + name, JSON.stringify({text, type, label, className}))) notKept(name, item);
  }

  // The files kept in this page session, offered again; the names that could not be kept,
  // said.
  function offerKept() {
    for (const f of files()) offer(f.name, analysisBlob(f.text), 'Analysis file ' + f.name);
    for (let i = 0; i < sessionStorage.length; ++i) {
      const key = sessionStorage.key(i);
      if (key.startsWith(OTHER)) {
        const f = JSON.parse(sessionStorage.getItem(key));
        offer(key.slice(OTHER.length), new Blob([f.text], {type: f.type}), f.label, f.className);
      } else if (key.startsWith(LOST)) {
        const name = key.slice(LOST.length);
        const item = offer(name, null, name + ' (no longer here: the browser’s storage was full)');
        if (item) item.firstChild.removeAttribute('href');
      }
    }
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
      if (name === '.' || name === '..' || document.getElementById('file-' + name)) continue;
      const bytes = FS.readFile(FOLDER + '/' + name);
      let text = '';
      for (let i = 0; i < bytes.length; i += 8192)
        text += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
      const item = offer(name, analysisBlob(text), 'Analysis file ' + name);
      if (!store(STORE + name, text)) notKept(name, item);
      emit('analysis', {name, text});
    }
  }

  // The analysis files of earlier runs in this page session put back into the folder (an
  // empty one for a name whose file could not be kept), so that the next file takes the next
  // free number as on the desktop.
  function restore() {
    const FS = Module.FS;
    FS.mkdir(FOLDER);
    for (const f of files()) FS.writeFile(FOLDER + '/' + f.name, latin1Bytes(f.text));
    for (let i = 0; i < sessionStorage.length; ++i) {
      const key = sessionStorage.key(i);
      const name = key.slice(LOST.length);
      if (key.startsWith(LOST) && /^\d+$/.test(name)) FS.writeFile(FOLDER + '/' + name, new Uint8Array(0));
    }
    FS.chdir(FOLDER);
  }

  // --- The text of the console ----------------------------------------------------------

  let header = null;       // the runs' latest header and what followed it, not yet in the log
  let lastLine = null;     // the log's last line, where a reply goes
  let lastPrompt = '';
  let toldAt = -Infinity;  // when the running estimate was last said
  const TELL_MS = 5000;

  function addLine(text) {
    const item = document.createElement('div');
    item.textContent = text;
    log.appendChild(item);
    lastLine = item;
  }

  function flushHeader() {
    if (!header) return;
    for (const line of header) addLine(line);
    header = null;
  }

  // The page's own word in #status (a reply awaited, the runs going on) gives way to what
  // the program says there, which stays until a reply has been read.
  function tell(text) {
    if (status.textContent && !status.dataset.own) return;
    setStatus(text);
    status.dataset.own = '1';
  }
  function say(text) {
    setStatus(text);
    delete status.dataset.own;
  }
  function untell() {
    if (status.dataset.own) setStatus('');
    delete status.dataset.own;
  }

  // The running estimate (a header's "So far" line), said at most every TELL_MS, shown
  // with the canvas.
  function tellRuns(line) {
    if (!/^So far/.test(line)) return;
    const text = 'The runs go on. ' + line.trim();
    const now = performance.now();
    if (now - toldAt >= TELL_MS) {
      toldAt = now;
      tell(text);
    } else if (!status.textContent || status.dataset.own) {
      runsLine = text;
    }
  }

  // The caption "fd 2.0 4.0 ps400 p3.86 s0.09 g4999k" as a sentence for the title (a
  // formatter made once: toLocaleString makes one at every call, some milliseconds each).
  const thousands = new Intl.NumberFormat('en');
  function readable(caption) {
    const m = /^fd\s*(-?[\d.]+)\s+(-?[\d.]+) ps(\d+) p([\d.]+) s([\d.]+) g(\d+)k$/.exec(caption);
    if (!m) return caption;
    return `${m[4]}% takeovers, ${m[5]}% slow dieouts after ${thousands.format(Number(m[6]))} ` +
        `thousand generations (deviations ${m[1]} and ${m[2]}, population ${m[3]}) – KIRVETH`;
  }

  function setCaption(text) {
    document.body.dataset.caption = text;
    document.title = readable(text);
  }

  const showText = document.getElementById('show-text');
  showText.addEventListener('click', () => {
    const shown = showText.getAttribute('aria-expanded') !== 'true';
    showText.setAttribute('aria-expanded', String(shown));
    showText.textContent = shown ? 'Hide the text' : 'Show the text';
    document.getElementById('console-text').classList.toggle('shown', shown);
  });

  const page = {
    screenOption: () => params.get('screen'),
    size: () => kirveth.room().map((v) => Math.floor(v * scale)),
    open(width, height, caption) {
      canvas.width = width;
      canvas.height = height;
      canvas.style.width = width / scale + 'px';
      setCaption(caption);
      if (status.dataset.loading) setStatus('');
      delete status.dataset.loading;
      setState('running');
    },
    // The program closed its window: it has ended (its exit status follows, where the
    // runtime reports it).
    close() {
      ended();
    },
    caption(text) {
      setCaption(text);
      emit('caption', {caption: text});
    },
    text(line, startsHeader) {
      if (startsHeader) {
        header = [];
        document.body.dataset.runs = '1';
      }
      if (header) {
        header.push(line);
        tellRuns(line);
      } else {
        addLine(line);
      }
    },
    present(pixels, width, height) {
      context.putImageData(new ImageData(pixels, width, height), 0, 0);
      if (runsLine !== null) {
        statusLine.textContent = runsLine;
        runsLine = null;
      }
    },
    // In per cent of the canvas, which the page may show scaled.
    caret(visible, x, y, width, height) {
      caretBox.hidden = !visible;
      if (!visible) return;
      const w = canvas.width, h = canvas.height;
      caretBox.style.left = 100 * x / w + '%';
      caretBox.style.top = 100 * y / h + '%';
      caretBox.style.width = 100 * width / w + '%';
      caretBox.style.height = 100 * height / h + '%';
    },
    beginReply(most) {
      flushHeader();
      replyField.maxLength = most;  // the field holds no more than the program takes
      delete document.body.dataset.runs;
      lastPrompt = lastLine ? lastLine.textContent : '';
      tell('The program waits for your reply.');
      fieldFor(lastPrompt);
      collect();
      keys = [];
      replying = true;
      enterSent = false;
      setState('reply');
      document.body.dataset.prompts = ++replies;
      emit('prompt', {count: replies});
      feed();
    },
    endReply(reply) {
      replying = false;
      if (lastLine) {
        const span = document.createElement('span');
        span.className = 'reply';
        span.textContent = Array.from(reply).filter((c) => c >= ' ' && c <= '~').join('');
        lastLine.appendChild(span);
      }
      lastLine = null;
      untell();
      toldAt = performance.now() - TELL_MS + 1000;  // the first estimate a second into the runs
      setState('running');
      emit('reply', {prompt: lastPrompt, reply});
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
      say(caption + ': ' + text);
    },
  };

  function ended(code = 0) {
    if (kirveth.state === 'ended') return;
    flushHeader();
    collect();
    replyField.disabled = true;
    setState('ended');
    caretBox.hidden = true;
    document.getElementById('again').hidden = false;
    untell();
    if (!status.textContent) setStatus('The program has ended.');
    emit('exit', {status: code});
  }

  const args = [];
  if (params.has('seed')) args.push('--seed', params.get('seed'));
  if (params.has('random')) args.push('--random', params.get('random'));

  window.Module = {
    page,
    arguments: args,
    preRun: [restore],
    print: (line) => console.log(line),
    printErr(line) {
      console.warn(line);
      if (/^kirveth: /.test(line)) {
        // The page gave ?seed= and ?random= as --seed and --random: their refusals are said
        // of what the address holds.
        const bad = /^--(seed|random): (expected .*), got '(.*)'$/.exec(line.slice(9));
        const what = {seed: 'a seed', random: 'a random source'};
        say(bad ? `?${bad[1]}=${bad[3]} is not ${what[bad[1]]}: ${bad[2]}` : line.slice(9));
        delete status.dataset.loading;
      }
    },
    onExit: ended,
    onAbort(what) {
      setState('ended');
      say('The program stopped: ' + what);
    },
  };

  document.getElementById('again').addEventListener('click', () => window.location.reload());

  // Scaled down below its size, the canvas is smoothed; at its size or above, its pixels
  // stay sharp.
  new ResizeObserver(() => {
    const shown = canvas.getBoundingClientRect().width * (window.devicePixelRatio || 1);
    canvas.style.imageRendering = shown + 0.5 >= canvas.width ? 'pixelated' : 'auto';
  }).observe(canvas);

  offerKept();

  // A program that cannot be fetched is said, not left loading.
  function notLoaded(what) {
    if (kirveth.state !== 'loading') return;
    setState('ended');
    delete status.dataset.loading;
    say('The program could not be loaded: ' + what);
  }
  window.addEventListener('unhandledrejection', (event) => notLoaded(String(event.reason)));
  // Opened from the disk, the page loads its scripts, but browsers refuse it the .wasm; the
  // program's own failure is not told to the page then (each file is an origin of its own),
  // so the page asks for the file itself.
  if (window.location.protocol === 'file:') {
    fetch(simd ? 'kirveth-program-simd.wasm' : 'kirveth-program.wasm', {method: 'HEAD'}).catch(() => notLoaded(
        'a page opened from the disk cannot load its WebAssembly in most browsers. Put this ' +
        'folder on a web server (any static one will do).'));
  }

  function sayBuild() {
    document.getElementById('build').textContent = kirveth.build === 'simd'
        ? 'This page runs the program’s WebAssembly SIMD build.'
        : 'This page runs the program’s scalar build' +
          (simd ? '.' : ' (this browser has no WebAssembly SIMD, or ?simd=off asked for it).');
  }

  // The program starts once the page's other scripts have run (the lesson is a module, run
  // after the page is parsed), so that what they ask of it is asked before it starts.
  function startProgram(build = simd ? 'simd' : 'scalar') {
    kirveth.build = build;
    sayBuild();
    const name = build === 'simd' ? 'kirveth-program-simd.js' : 'kirveth-program.js';
    const program = document.createElement('script');
    program.src = name;
    program.onerror = () => {
      if (build === 'simd') startProgram('scalar');
      else notLoaded(name + ' is missing.');
    };
    document.body.appendChild(program);
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', () => startProgram());
  else startProgram();
})();
