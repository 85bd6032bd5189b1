// A real push to the appliance's rsync module that a test holds for as long as it likes: Debian's
// rsync client reads its file list from a pipe, so once it prints "building file list" it has
// authenticated and the daemon's connection process is inside the module (get answers
// "syncing"), and it waits there until the test releases it.
const { spawn } = require('node:child_process');
const { once } = require('node:events');
const fs = require('node:fs');
const path = require('node:path');

const HELD = 'building file list';

function startClient(appliance, source) {
  const client = spawn('rsync', [
    '-av', '--files-from=-', `--password-file=${appliance.path('etc/mvx.password')}`,
    `${source}/`, `rsync://mvx@127.0.0.1:${appliance.rsyncPort}/mvx/`,
  ], { stdio: ['pipe', 'pipe', 'pipe'] });
  const exited = once(client, 'exit');
  let output = '';
  const held = new Promise((resolve) => {
    const onData = (chunk) => {
      output += chunk;
      if (output.includes(HELD)) resolve(true);
    };
    client.stdout.setEncoding('utf8');
    client.stderr.setEncoding('utf8');
    client.stdout.on('data', onData);
    client.stderr.on('data', onData);
    exited.then(() => resolve(false));
  });
  return { client, exited, held, output: () => output };
}

// Starts a push of one small file (its name: file) and resolves once it is held:
//   const push = await holdPush(appliance);
//   ... the page shows "Syncing" within its next refresh ...
//   expect(await push.release()).toBe(0);   // the file lands in share/DataVol1/mvx of the state
// push.kill() ends the client instead (the transfer ends with it). The sync server must be on.
async function holdPush(appliance) {
  const source = fs.mkdtempSync(path.join(appliance.directory, 'push-'));
  const file = 'held push.txt';
  fs.writeFileSync(path.join(source, file), 'sent by a held push\n');
  const started = startClient(appliance, source);
  if (!(await started.held)) throw new Error(`the push was not let in: ${started.output()}`);
  return {
    file,
    output: started.output,
    async release() {
      started.client.stdin.end(`${file}\n`);
      const [code] = await started.exited;
      return code;
    },
    async kill() {
      started.client.kill('SIGKILL');
      await started.exited;
    },
  };
}

module.exports = { holdPush };
