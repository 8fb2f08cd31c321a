// A throw-away FTP server on 127.0.0.1 (pyftpdlib) serving one folder to one login, writable.
import { spawn, type ChildProcess } from 'node:child_process';
import { acceptsConnections, freePort, WAIT_MS } from './shell_driver';

export interface LoopbackFtpd {
  port: number;
  user: string;
  password: string;
  stop(): void;
}

export async function startLoopbackFtpd(folder: string): Promise<LoopbackFtpd> {
  const port = await freePort();
  const user = 'ann';
  const password = 'ftp-e2e-pass';
  const server: ChildProcess = spawn(
    '/usr/bin/python3',
    ['-m', 'pyftpdlib', '-i', '127.0.0.1', '-p', String(port), '-w', '-d', folder, '-u', user, '-P', password],
    { stdio: 'ignore' },
  );
  const deadline = Date.now() + WAIT_MS;
  while (!(await acceptsConnections(port))) {
    if (Date.now() > deadline || server.exitCode !== null) {
      server.kill();
      throw new Error('the FTP server did not start (is python3-pyftpdlib installed?)');
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  return { port, user, password, stop: () => server.kill() };
}
