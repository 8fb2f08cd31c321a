import { Button } from '../components/ui/button';
import { AlertLine } from '../components/ui/field';
import { Spinner } from '../components/ui/spinner';
import { useUpdateStore } from './update-store';

export function UpdatesPanel() {
  const { status, version, error, check, install, restart } = useUpdateStore();
  return (
    <div className="space-y-3">
      <div className="flex flex-wrap items-center gap-2">
        <Button variant="secondary" disabled={status === 'checking' || status === 'downloading'} onClick={() => void check()}>
          {status === 'checking' && <Spinner />}
          Check for updates
        </Button>
        {status === 'available' && version && <Button onClick={() => void install({ showProgress: false })}>{`Install ${version}`}</Button>}
        {status === 'downloading' && (
          <Button disabled>
            <Spinner />
            Downloading…
          </Button>
        )}
        {status === 'ready' && <Button onClick={() => void restart()}>Restart</Button>}
      </div>
      {status === 'up-to-date' && <p className="text-sm text-muted">You are on the latest version.</p>}
      {status === 'error' && error && <AlertLine>{error}</AlertLine>}
    </div>
  );
}
