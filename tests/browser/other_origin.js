// A site of another origin for the browser tests: a tiny server on another loopback address that
// serves one page, which turns the sync server off behind the user's back the two ways a page
// needs no permission for: an image whose address is a call, and a form posted without asking.
const http = require('node:http');
const { once } = require('node:events');

// Loopback, but another origin and another site than the host's 127.0.0.1.
const ADDRESS = '127.0.0.2';

function attackPage(entry) {
  const fields = { api: 'QUAV.MVX.Server', version: '1', method: 'set', enable: 'false' };
  const query = new URLSearchParams(fields).toString();
  const inputs = Object.entries(fields)
    .map(([name, value]) => `<input type="hidden" name="${name}" value="${value}">`).join('');
  // The form goes once the image has had its answer, so that both reach the host.
  return `<!doctype html><html lang="en"><title>Another site</title>
<img id="call" alt="" src="${entry}?${query}">
<form id="switch-off" method="POST" action="${entry}">${inputs}</form>
<script>
  const image = document.getElementById('call');
  const post = () => document.getElementById('switch-off').submit();
  if (image.complete) post(); else { image.onload = post; image.onerror = post; }
</script></html>`;
}

// Starts the server for the host at hostUrl (http://127.0.0.1:PORT/); resolves with its page's
// address and a close().
async function startOtherOrigin(hostUrl) {
  const entry = new URL('/webapi/entry.cgi', hostUrl).href;
  const server = http.createServer((request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    response.end(attackPage(entry));
  });
  server.listen(0, ADDRESS);
  await once(server, 'listening');
  return {
    url: `http://${ADDRESS}:${server.address().port}/`,
    close: async () => {
      server.closeAllConnections();
      server.close();
      await once(server, 'close');
    },
  };
}

module.exports = { startOtherOrigin };
