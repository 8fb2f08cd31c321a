// The object the desktop shell injects into the page as `window.korvelt`.
// It is absent when the page runs in an ordinary browser (preview mode).

export type UpdaterEvent =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

export interface AvailableUpdate {
  version: string;
  currentVersion: string;
  body: string | null;
}

export interface KorveltBridge {
  /** Resolves with the parsed result; rejects with `{code, message}` or a plain text. */
  invoke(command: string, args: object): Promise<unknown>;
  /** Resolves with the listener id that `unlisten` takes. */
  listen(event: string, handler: (payload: unknown) => void): Promise<number>;
  unlisten(event: string, id: number): Promise<void>;
  dialog: {
    openFolder(): Promise<string | null>;
    /** The path chosen in the save dialog, or null when cancelled; the core writes only there. */
    saveFile(suggestedName: string): Promise<string | null>;
  };
  updater: {
    check(): Promise<AvailableUpdate | null>;
    downloadAndInstall(onEvent: (event: UpdaterEvent) => void): Promise<void>;
  };
  process: {
    relaunch(): Promise<void>;
  };
  /** The page's answer to a request to close the window ("window:close-requested"). */
  window?: {
    answerClose(id: number, answer: WindowCloseAnswer): Promise<void>;
  };
  /** Terminal output flow control: the emulator has processed `bytes` of a terminal's output. */
  output: {
    acknowledge(terminalId: string, bytes: number): void;
  };
}

/** "close": close now; "keep": stay open; "asking": the user is being asked, the answer follows. */
export type WindowCloseAnswer = 'close' | 'keep' | 'asking';

declare global {
  interface Window {
    korvelt?: KorveltBridge;
  }
}
