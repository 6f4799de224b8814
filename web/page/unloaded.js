// SPDX-License-Identifier: GPL-3.0-or-later
// The page's one classic script: where its modules could not be loaded (Chromium refuses
// them to a page opened from the disk, each file there being an origin of its own), it says
// so, in place of "Loading the program…" for ever. The modules run before DOMContentLoaded.
'use strict';
document.addEventListener('DOMContentLoaded', () => {
  if (window.kirveth) return;
  window.kirveth = {state: 'ended'};
  document.body.dataset.state = 'ended';
  const why = window.location.protocol === 'file:'
    ? 'a page opened from the disk cannot load its scripts in this browser. Put this folder ' +
      'on a web server (any static one will do).'
    : 'its scripts are missing.';
  for (const id of ['status', 'status-line'])
    document.getElementById(id).textContent = 'The program could not be loaded: ' + why;
});
