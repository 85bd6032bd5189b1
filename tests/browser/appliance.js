// The main job for one test: a fresh simulated appliance in a directory of its own, Debian's
// rsync daemon writing its pid file where the appliance looks for it, and webapi-host serving the
// sync server's module (and, beside it, the settings page and the operator's notice, when the
// test gives one) on an ephemeral loopback port.
const { execFileSync, spawn } = require('node:child_process');
const { once } = require('node:events');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { holdPush } = require('./held_push');

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run this test through ctest`);
  return value;
}

// A cross build's emulator, which runs the built host (its words separated by ";"); empty when the
// host runs here directly.
const EMULATOR = (process.env.PROGRAM_EMULATOR || '').split(';').filter((word) => word !== '');

// The daemon's port. The test runs in a network namespace of its own, so a fixed port is free.
const RSYNC_PORT = 8873;
const RSYNC_PID_FILE = 'var/run/rsyncd.pid';
// Where each connection to the module holds its slot for as long as its process lives.
const RSYNC_LOCK_FILE = 'var/run/rsyncd.lock';
// A tester's forced sync state, which the appliance reports in place of what the daemon says.
const FORCED_STATE = 'sim/sync_state';

// Resolves once the daemon (child) accepts a connection on port. It writes its pid file and first
// log line just before it binds the port, so no file says when it listens: a connection refused
// in that moment is tried again at once.
async function untilListening(child, port) {
  const deadline = Date.now() + 120000;
  for (;;) {
    if (child.exitCode !== null || child.signalCode !== null) {
      throw new Error('the rsync daemon ended before it listened');
    }
    const connected = await new Promise((resolve) => {
      const socket = net.connect(port, '127.0.0.1');
      socket.once('connect', () => {
        socket.destroy();
        resolve(true);
      });
      socket.once('error', () => resolve(false));
    });
    if (connected) return;
    if (Date.now() > deadline) throw new Error('the rsync daemon did not start listening');
  }
}

// Resolves with the first match of pattern in the child's output, or rejects when it exits first.
function firstMatch(child, stream, pattern) {
  return new Promise((resolve, reject) => {
    let text = '';
    const onData = (chunk) => {
      text += chunk;
      const match = text.match(pattern);
      if (match) {
        stream.off('data', onData);
        child.off('exit', onExit);
        resolve(match);
      }
    };
    const onExit = (code, signal) => reject(new Error(
      `webapi-host exited (${signal ?? code}) before it listened; it printed: ${text}`));
    stream.setEncoding('utf8');
    stream.on('data', onData);
    child.once('exit', onExit);
  });
}

class Appliance {
  // options.accessToken: the host then wants that token on every call. options.pageNotice: the
  // text the host then serves the page as the operator's notice.
  static async start(options = {}) {
    const appliance = new Appliance();
    try {
      await appliance.startHost(options);
      await appliance.startRsyncDaemon();
    } catch (error) {
      await appliance.stop();
      throw error;
    }
    return appliance;
  }

  constructor() {
    // The host's unprivileged account must reach the state: a fresh directory every account can
    // enter, whatever the checkout's own permissions are.
    this.directory = fs.mkdtempSync(path.join(os.tmpdir(), 'mvx-settings-page-'));
    fs.chmodSync(this.directory, 0o755);
    this.root = path.join(this.directory, 'state');
    // A fresh copy of the default state, owned by the rule and checked by the appliance before a
    // host started as root serves on it (as run-appliance does it).
    execFileSync(
      required('PREPARE_STATE'),
      [this.root, '--admission-program', required('ADMISSION_PROGRAM')],
      { stdio: ['ignore', 'ignore', 'inherit'] },
    );
    const [checker, ...checkerArguments] = [...EMULATOR, required('CHECK_STATE')];
    execFileSync(checker, [...checkerArguments, this.root], { stdio: ['ignore', 'ignore', 'inherit'] });
    this.hostLog = '';
  }

  async startHost({ accessToken, pageNotice }) {
    const token = [];
    if (accessToken) {
      const tokenFile = path.join(this.directory, 'access-token');
      fs.writeFileSync(tokenFile, `${accessToken}\n`, { mode: 0o600 });
      token.push('--token-file', tokenFile);
    }
    const notice = [];
    if (pageNotice) {
      const noticeFile = path.join(this.directory, 'page-notice');
      fs.writeFileSync(noticeFile, pageNotice, { mode: 0o644 });
      notice.push('--page-notice', noticeFile);
    }
    const [program, ...programArguments] = [...EMULATOR, required('WEBAPI_HOST')];
    this.host = spawn(program, [
      ...programArguments,
      'serve', '--module', required('MVX_MODULE'),
      '--address', '127.0.0.1', '--port', '0', '--workers', '2', ...token, ...notice,
    ], { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, QUAV_SIM_ROOT: this.root } });
    this.host.stderr.setEncoding('utf8');
    this.host.stderr.on('data', (chunk) => { this.hostLog += chunk; });
    this.hostExit = once(this.host, 'exit');
    const [, address] = await firstMatch(this.host, this.host.stdout,
                                         /listening on (http:\/\/127\.0\.0\.1:\d+)/);
    this.url = `${address}/`;
  }

  // After the host: the daemon uses the configuration that prepare-state wrote and the check
  // passed, with its pid file where the appliance looks for it.
  async startRsyncDaemon() {
    this.rsync = spawn('rsync', ['--daemon', '--no-detach', '--address=127.0.0.1',
                                 `--port=${RSYNC_PORT}`, `--config=${this.path('etc/rsyncd.conf')}`],
                       { stdio: 'ignore' });
    this.rsyncExit = once(this.rsync, 'exit');
    await untilListening(this.rsync, RSYNC_PORT);
  }

  // Where the daemon listens, for clients.
  get rsyncPort() {
    return RSYNC_PORT;
  }

  // Resolves once no connection of the daemon holds a slot: every transfer has ended on the
  // daemon's side too, which outlives its client by a moment.
  async connectionsEnded() {
    const [program, ...programArguments] = [...EMULATOR, required('RSYNC_CONNECTIONS_ENDED')];
    const waiter = spawn(program, [...programArguments, this.path(RSYNC_LOCK_FILE)],
                         { stdio: 'inherit' });
    const [code] = await once(waiter, 'exit');
    if (code !== 0) throw new Error(`a connection to the rsync daemon did not end (${code})`);
  }

  // The daemon has written its own pid where the appliance reads it.
  rsyncDaemonAnnounced() {
    return this.read(RSYNC_PID_FILE, '').trim() === String(this.rsync.pid);
  }

  async stopRsyncDaemon() {
    if (!this.rsync) return;
    if (this.rsync.exitCode === null && this.rsync.signalCode === null) this.rsync.kill('SIGTERM');
    await this.rsyncExit;
  }

  // Stops the host and answers its exit: { code, signal }.
  async stopHost() {
    if (!this.host) return null;
    if (this.host.exitCode === null && this.host.signalCode === null) this.host.kill('SIGTERM');
    const [code, signal] = await this.hostExit;
    return { code, signal };
  }

  async stop() {
    await this.stopRsyncDaemon();
    const exit = await this.stopHost();
    fs.rmSync(this.directory, { recursive: true, force: true });
    return exit;
  }

  path(relative) {
    return path.join(this.root, relative);
  }

  read(relative, fallback) {
    try {
      return fs.readFileSync(this.path(relative), 'utf8');
    } catch (error) {
      if (fallback !== undefined && error.code === 'ENOENT') return fallback;
      throw error;
    }
  }

  // Replaces a file of the state in place, so it keeps the owner prepare-state gave it.
  write(relative, text) {
    fs.mkdirSync(path.dirname(this.path(relative)), { recursive: true });
    fs.writeFileSync(this.path(relative), text);
  }

  // The value of key in a key=value file of the state; null when it has no such line.
  valueOf(relative, key) {
    const line = this.read(relative).split('\n').find((entry) => entry.startsWith(`${key}=`));
    return line === undefined ? null : line.slice(key.length + 1);
  }

  // Makes the named platform call fail.
  injectFault(call) {
    this.write(`sim/fail/${call}`, '');
  }

  // Makes the appliance report value (any text) as the sync server's activity state, whatever
  // really runs: 1 syncing, 0 idle, anything else a state the module cannot read.
  forceState(value) {
    this.write(FORCED_STATE, `${value}\n`);
  }

  // A real client's push to the sync server's rsync module (the server must be on), held once the
  // daemon has let it in, so that it runs until end() resolves: the client has finished, and the
  // daemon's side of the connection has ended with it. file: the name it lands as in the volume.
  async startTransfer() {
    const push = await holdPush(this);
    return {
      file: push.file,
      end: async () => {
        const code = await push.release();
        if (code !== 0) throw new Error(`the held push ended with ${code}: ${push.output()}`);
        await this.connectionsEnded();
      },
    };
  }
}

module.exports = { Appliance };
