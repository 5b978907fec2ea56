// The caller's side of the board's web way in: a terminal in the page, its keys and window size
// sent over a WebSocket to the page's own server, the board's bytes (UTF-8) shown as they come.
// Binary frames carry the caller's bytes both ways; text frames are the page's own messages:
// "size COLUMNS ROWS" and "upload-cancel" to the board; "download LINK" (a file to save),
// "upload LINK LIMIT" (a file to choose and post, of at most LIMIT bytes) and "upload-over" from it.
// Each link is good for one transfer.
(function () {
  'use strict';
  const fit = new URLSearchParams(location.search).has('fit');
  const term = new Terminal({
    cols: 80,
    rows: 25,
    scrollback: 0,
    cursorBlink: true,
    fontSize: 16,
    // A font with the PC set's box and block glyphs.
    fontFamily: '"DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono", monospace',
    // The PC's sixteen colours.
    theme: {
      background: '#000000', foreground: '#aaaaaa', cursor: '#aaaaaa',
      black: '#000000', red: '#aa0000', green: '#00aa00', yellow: '#aa5500',
      blue: '#0000aa', magenta: '#aa00aa', cyan: '#00aaaa', white: '#aaaaaa',
      brightBlack: '#555555', brightRed: '#ff5555', brightGreen: '#55ff55',
      brightYellow: '#ffff55', brightBlue: '#5555ff', brightMagenta: '#ff55ff',
      brightCyan: '#55ffff', brightWhite: '#ffffff',
    },
  });
  const status = document.getElementById('status');
  const encoder = new TextEncoder();
  let fitter = null;
  if (fit) {
    document.body.classList.add('fit');
    fitter = new FitAddon.FitAddon();
    term.loadAddon(fitter);
  }
  term.open(document.getElementById('terminal'));
  if (fitter) fitter.fit();
  window.boardTerminal = term;

  const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
  const socket = new WebSocket(
    scheme + '//' + location.host + '/socket?cols=' + term.cols + '&rows=' + term.rows);
  socket.binaryType = 'arraybuffer';
  socket.onopen = () => term.focus();
  socket.onmessage = (event) => {
    if (typeof event.data !== 'string') {
      term.write(new Uint8Array(event.data));
    } else if (/^upload \/upload\/\d+\/[0-9a-f]+ \d+$/.test(event.data)) {
      const [, link, limit] = event.data.split(' ');
      offerUpload(link, Number(limit));
    } else if (event.data === 'upload-over') {
      endUpload();
    } else if (/^download \/download\/\d+\/[0-9a-f]+$/.test(event.data)) {
      const link = document.createElement('a');
      link.href = event.data.slice('download '.length);
      link.download = '';
      document.body.appendChild(link);
      link.click();
      link.remove();
      term.focus();
    }
  };
  socket.onclose = () => {
    status.textContent = 'The call has ended. Reload the page to call again.';
  };
  const upload = document.getElementById('upload');
  const uploadFile = document.getElementById('upload-file');
  const uploadStatus = document.getElementById('upload-status');
  let uploadLink = null;
  let uploadLimit = 0;
  function offerUpload(link, limit) {
    uploadLink = link;
    uploadLimit = limit;
    uploadFile.value = '';
    uploadStatus.textContent = '';
    upload.hidden = false;
    uploadFile.focus();
  }
  function endUpload() {
    uploadLink = null;
    upload.hidden = true;
    term.focus();
  }
  upload.addEventListener('submit', (event) => {
    event.preventDefault();
    const file = uploadFile.files[0];
    if (!uploadLink || !file) return;
    if (file.size > uploadLimit) {
      uploadStatus.textContent = 'That file is larger than the board takes.';
      return;
    }
    const link = uploadLink;
    uploadLink = null;
    uploadStatus.textContent = 'Sending...';
    fetch(link, {
      method: 'POST',
      body: file,
      headers: { 'X-File-Name': encodeURIComponent(file.name),
                 'Content-Type': 'application/octet-stream' },
    }).then(endUpload, () => { uploadStatus.textContent = 'The file did not go.'; });
  });
  document.getElementById('upload-cancel').addEventListener('click', () => {
    if (socket.readyState === WebSocket.OPEN) socket.send('upload-cancel');
    endUpload();
  });
  term.onData((data) => {
    if (socket.readyState === WebSocket.OPEN) socket.send(encoder.encode(data));
  });
  term.onResize((size) => {
    if (socket.readyState === WebSocket.OPEN) socket.send('size ' + size.cols + ' ' + size.rows);
  });
  if (fitter) window.addEventListener('resize', () => fitter.fit());
})();
