import { Download, RotateCw } from 'lucide-react';
import { Button } from '../components/ui/button';
import { useUpdateStore } from './update-store';

export function UpdateBanner() {
  const { status, version, notes, progress, install, restart } = useUpdateStore();
  if (status !== 'available' && status !== 'downloading' && status !== 'ready') return null;

  if (status === 'ready') {
    return (
      <div role="status" className="flex shrink-0 items-center gap-3 border-b border-line bg-accent/10 px-4 py-2 text-sm">
        <span className="font-medium text-ink">Update ready — restart to finish.</span>
        <Button size="sm" className="ml-auto" onClick={() => void restart()}>
          <RotateCw className="h-3.5 w-3.5" aria-hidden="true" />
          Restart now
        </Button>
      </div>
    );
  }

  const percent = progress === null ? '' : ` (${Math.round(progress * 100)}%)`;
  return (
    <div role="status" className="flex shrink-0 items-center gap-3 border-b border-line bg-accent/10 px-4 py-2 text-sm">
      <div className="min-w-0">
        <p className="font-medium text-ink">{`Update ${version ?? ''} available${percent}`}</p>
        {notes && <p className="truncate text-xs text-muted">{notes}</p>}
      </div>
      <Button size="sm" className="ml-auto" disabled={status === 'downloading'} onClick={() => void install()}>
        <Download className="h-3.5 w-3.5" aria-hidden="true" />
        {status === 'downloading' ? 'Downloading…' : 'Download & install'}
      </Button>
    </div>
  );
}
