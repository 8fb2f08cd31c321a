// A throw-away sshd on 127.0.0.1 for the end-to-end flows: fresh host keys, its own
// authorized-keys file (empty until a test appends to it) and a free port. The login user is
// the test account when the machine has one, else whoever runs the tests.
import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { appendFileSync, chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir, userInfo } from 'node:os';
import { join } from 'node:path';
import { acceptsConnections, freePort, removeFolder, WAIT_MS } from './shell_driver';

const TEST_ACCOUNT = 'korvelt-sshtest';

export interface LoopbackSshd {
  port: number;
  user: string;
  /** The SHA256 fingerprint of the server's host key, as ssh-keygen prints it. */
  hostKeyFingerprint: string;
  authorizeKey(publicKey: string): void;
  stop(): void;
}

function loginUser(): string {
  const accounts = readFileSync('/etc/passwd', 'utf8').split('\n').map((line) => line.split(':')[0]);
  return accounts.includes(TEST_ACCOUNT) ? TEST_ACCOUNT : userInfo().username;
}

export interface LoopbackSshdOptions {
  /**
   * The "sftp" subsystem is the tests' misbehaving SFTP server (written out by
   * KORVELT_SCRIPTED_SFTP_WRITER) behaving as this says, "garble 3" say; OpenSSH's own otherwise.
   */
  scriptedSftp?: string;
}

/** The command line of the misbehaving SFTP server, written into `folder` with its behaviour. */
function scriptedSftpServer(folder: string, mode: string): string {
  const writer = process.env.KORVELT_SCRIPTED_SFTP_WRITER;
  if (!writer) throw new Error('KORVELT_SCRIPTED_SFTP_WRITER is not set');
  mkdirSync(folder);
  const written = spawnSync(writer, [folder], { encoding: 'utf8' });
  if (written.status !== 0) throw new Error(`the scripted SFTP server was not written: ${written.stderr}`);
  writeFileSync(join(folder, 'mode'), mode);
  return written.stdout.trim();
}

export async function startLoopbackSshd(options: LoopbackSshdOptions = {}): Promise<LoopbackSshd> {
  const dir = mkdtempSync(join(tmpdir(), 'korvelt-e2e-sshd-'));
  // sshd reads the authorized keys as the login user.
  chmodSync(dir, 0o755);
  const hostKey = join(dir, 'host_ed25519');
  const keygen = spawnSync('ssh-keygen', ['-q', '-t', 'ed25519', '-N', '', '-f', hostKey]);
  if (keygen.status !== 0) throw new Error(`ssh-keygen failed: ${keygen.stderr}`);
  const listed = spawnSync('ssh-keygen', ['-l', '-E', 'sha256', '-f', `${hostKey}.pub`], { encoding: 'utf8' });
  const hostKeyFingerprint = listed.stdout.split(' ')[1] ?? '';
  const authorizedKeys = join(dir, 'authorized_keys');
  writeFileSync(authorizedKeys, '', { mode: 0o644 });

  const pidFile = join(dir, 'sshd.pid');
  const port = await freePort();
  const config = join(dir, 'sshd_config');
  writeFileSync(
    config,
    [
      `Port ${port}`,
      'ListenAddress 127.0.0.1',
      `HostKey ${hostKey}`,
      `PidFile ${pidFile}`,
      `AuthorizedKeysFile ${authorizedKeys}`,
      'PermitRootLogin yes',
      'StrictModes no',
      'UsePAM no',
      'PasswordAuthentication no',
      'KbdInteractiveAuthentication no',
      'LogLevel ERROR',
      'PrintMotd no',
      'PrintLastLog no',
      // The file browser reaches the server over SFTP.
      `Subsystem sftp ${options.scriptedSftp === undefined ? 'internal-sftp' : scriptedSftpServer(join(dir, 'sftp'), options.scriptedSftp)}`,
      '',
    ].join('\n'),
  );
  // sshd refuses to start without its privilege-separation folder.
  mkdirSync('/run/sshd', { recursive: true, mode: 0o755 });
  const log = join(dir, 'sshd.log');
  const sshd: ChildProcess = spawn('/usr/sbin/sshd', ['-D', '-e', '-f', config, '-E', log], { stdio: 'ignore' });

  const stop = () => {
    sshd.kill();
    removeFolder(dir);
  };
  // sshd writes its pid file once it listens: what answers on the port is this sshd, not
  // another flow's server that was handed the same free port.
  const listening = () => existsSync(pidFile) && readFileSync(pidFile, 'utf8').trim() === String(sshd.pid);
  const deadline = Date.now() + WAIT_MS;
  while (!listening() || !(await acceptsConnections(port))) {
    if (Date.now() > deadline || sshd.exitCode !== null) {
      let detail = '';
      try {
        detail = readFileSync(log, 'utf8');
      } catch {
        // no log written
      }
      stop();
      throw new Error(`sshd did not start: ${detail}`);
    }
    await new Promise((r) => setTimeout(r, 100));
  }

  return {
    port,
    user: loginUser(),
    hostKeyFingerprint,
    authorizeKey: (publicKey) => appendFileSync(authorizedKeys, `${publicKey.trim()}\n`),
    stop,
  };
}
