// The set-up every window flow shares: the loopback peers it asks for, then the window (its
// environment read once the peers listen), the flow's Page photographing into the flow's own
// folder and after every failed step, scratch folders, and an end that stops all of it, the
// window first.
import { chmodSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll } from 'vitest';
import { startLoopbackSshd, type LoopbackSshd } from './loopback_sshd';
import { keepFailureScreenshots, Page, screenshotDir } from './page_helpers';
import { removeFolder, startShell, type ShellSession } from './shell_driver';

/** A loopback server the flow's window talks to (a model provider, say). */
export interface LoopbackServer {
  start(): Promise<unknown>;
  stop(): unknown;
}

export interface FlowOptions {
  /** The folder the flow's screenshots go to. */
  screenshots: string;
  /** A loopback sshd, started before the window. */
  sshd?: boolean;
  /** Started before the window, stopped after it. */
  servers?: LoopbackServer[];
  /** What the window's environment adds to the program's, read once the servers listen. */
  env?: () => Record<string, string> | Promise<Record<string, string>>;
}

export interface Flow {
  readonly page: Page;
  readonly shell: ShellSession;
  readonly sshd: LoopbackSshd;
  /** A new empty folder, removed after the flow; `mode` for one that the sshd's login user must reach. */
  scratch(prefix: string, mode?: number): string;
  /** Runs once the window and the sshd have stopped, the last added first. */
  onEnd(end: () => unknown): void;
}

class FlowRun implements Flow {
  private started?: { page: Page; sshd?: LoopbackSshd };
  private readonly ends: Array<() => unknown> = [];
  private readonly folders: string[] = [];

  constructor(private readonly options: FlowOptions) {}

  get page(): Page {
    if (!this.started) throw new Error('the flow has not started');
    return this.started.page;
  }

  /** The page once the window is up, for the failure pictures. */
  get shownPage(): Page | undefined {
    return this.started?.page;
  }

  get shell(): ShellSession {
    return this.page.shell;
  }

  get sshd(): LoopbackSshd {
    if (!this.started?.sshd) throw new Error('the flow has no sshd');
    return this.started.sshd;
  }

  scratch(prefix: string, mode?: number): string {
    const folder = mkdtempSync(join(tmpdir(), prefix));
    this.folders.push(folder);
    if (mode !== undefined) chmodSync(folder, mode);
    return folder;
  }

  onEnd(end: () => unknown): void {
    this.ends.push(end);
  }

  async start(): Promise<void> {
    const sshd = this.options.sshd ? await startLoopbackSshd() : undefined;
    if (sshd) this.onEnd(() => sshd.stop());
    const servers = this.options.servers ?? [];
    for (const server of servers) this.onEnd(() => server.stop());
    await Promise.all(servers.map((server) => server.start()));
    const shell = await startShell((await this.options.env?.()) ?? {});
    this.started = { page: new Page(shell, screenshotDir(this.options.screenshots)), sshd };
  }

  async end(): Promise<void> {
    await this.started?.page.shell.stop();
    for (const end of this.ends.reverse()) await end();
    for (const folder of this.folders) removeFolder(folder);
  }
}

/**
 * Starts the flow before its first step and ends it after its last; `setUp` runs once the window
 * is there, for what the flow adds (its folders, its own peers, the first page state).
 */
export function useFlow(options: FlowOptions, setUp: (flow: Flow) => unknown = () => undefined): Flow {
  const flow = new FlowRun(options);
  beforeAll(async () => {
    await flow.start();
    await setUp(flow);
  });
  keepFailureScreenshots(() => flow.shownPage);
  afterAll(() => flow.end());
  return flow;
}
