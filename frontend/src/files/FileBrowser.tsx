import { useEffect } from 'react';
import { ArrowLeft, ArrowRight } from 'lucide-react';
import { Button } from '../components/ui/button';
import { Spinner } from '../components/ui/spinner';
import { useFocusCatch } from '../frame/focus-return';
import { isDesktopShell } from '../lib/command-client';
import { useFileBrowserStore, type Side } from './file-browser-store';
import { FilePane } from './FilePane';

function CopyButton({ tabId, from, onCopied }: { tabId: string; from: Side; onCopied: (from: Side) => void }) {
  const copying = useFileBrowserStore((state) => state.browsers[tabId]?.copying ?? false);
  const checked = useFileBrowserStore((state) => state.browsers[tabId]?.[from].selected.length ?? 0);
  const copy = useFileBrowserStore((state) => state.copy);
  const toRight = from === 'left';
  const Icon = toRight ? ArrowRight : ArrowLeft;
  return (
    <Button
      variant="secondary"
      size="sm"
      aria-label={toRight ? 'Copy to the right' : 'Copy to the left'}
      title={toRight ? 'Copy checked items from the left into the folder open on the right' : 'Copy checked items from the right into the folder open on the left'}
      disabled={copying || checked === 0}
      onClick={() => void copy(tabId, from).then(() => onCopied(from))}
    >
      {copying ? <Spinner /> : <Icon className="h-4 w-4" aria-hidden="true" />}
      Copy
    </Button>
  );
}

/** The file tab of a host: this computer on the left, the host over SFTP on the right. */
export function FileBrowser({ tabId, hostId }: { tabId: string; hostId: string | null }) {
  const open = useFileBrowserStore((state) => state.open);
  const ready = useFileBrowserStore((state) => tabId in state.browsers);
  const copyError = useFileBrowserStore((state) => state.browsers[tabId]?.copyError ?? null);
  const copyMessage = useFileBrowserStore((state) => state.browsers[tabId]?.copyMessage ?? null);
  const settled = useFileBrowserStore((state) => {
    const browser = state.browsers[tabId];
    return !browser || (!browser.copying && !browser.left.busy && !browser.right.busy);
  });
  // The copy button is disabled once the reloaded lists hold no checked item; the keyboard goes back to the list copied from.
  const focus = useFocusCatch<HTMLDivElement>(settled);
  const onCopied = (from: Side) => focus.arm(focus.anchor.current?.querySelector(`[data-testid="file-pane"][data-side="${from}"]`) ?? null);

  useEffect(() => open(tabId, hostId), [open, tabId, hostId]);
  if (!ready) return null;

  return (
    <div ref={focus.anchor} className="flex h-full min-h-0 flex-col gap-3 p-3" data-testid="file-browser">
      <div className="space-y-1 text-xs text-muted">
        <p>
          Each side can be this computer, a saved server (SFTP), or an FTP login. Check items, then copy them into the folder open on the
          other side. Server-to-server copies go through this app.
        </p>
        {!isDesktopShell() && <p>Browsing and copying run in the Korvelt desktop app. This view shows the layout.</p>}
      </div>
      <div className="flex min-h-0 flex-1 gap-3">
        <FilePane tabId={tabId} side="left" title="Left" />
        <div className="flex shrink-0 flex-col items-center justify-center gap-2" role="group" aria-label="Copy">
          <CopyButton tabId={tabId} from="left" onCopied={onCopied} />
          <CopyButton tabId={tabId} from="right" onCopied={onCopied} />
        </div>
        <FilePane tabId={tabId} side="right" title="Right" />
      </div>
      {copyError && (
        <p role="alert" className="rounded-md bg-danger/10 px-2 py-1 text-xs text-danger">
          {copyError}
        </p>
      )}
      {copyMessage && (
        <p role="status" className="text-xs text-success">
          {copyMessage}
        </p>
      )}
    </div>
  );
}
