import { useState } from 'react';
import { Button } from '../components/ui/button';
import { Field, TextInput } from '../components/ui/field';
import { installedToolkitSummary, manifestPreviewLines, versioned } from './toolkit-texts';
import { useToolkitsStore } from './toolkits-store';

/** Toolkit folders on this computer: preview a manifest, load it or the sample, unload what is installed. */
export function LocalToolkitsPanel() {
  const [path, setPath] = useState('');
  const toolkits = useToolkitsStore((state) => state.toolkits);
  const preview = useToolkitsStore((state) => state.preview);
  const busy = useToolkitsStore((state) => state.localBusy);
  const message = useToolkitsStore((state) => state.localMessage);
  const { previewManifest, loadFolder, loadSample, unload } = useToolkitsStore.getState();

  const blank = path.trim() === '';
  const lines = preview ? manifestPreviewLines(preview) : null;
  return (
    <section aria-label="Local toolkits" className="space-y-3 rounded-lg border border-line p-3" data-testid="local-toolkits">
      <header>
        <h4 className="text-sm font-semibold text-ink">Local toolkits</h4>
        <p className="text-xs text-muted">
          Load a folder with manifest.json. Permissions are declared in the manifest; mutating actions still require Plan Card approval.
        </p>
      </header>
      <Field label="Toolkit directory" htmlFor="toolkit-directory">
        <TextInput id="toolkit-directory" placeholder="/path/to/toolkit" autoComplete="off" spellCheck={false} value={path} onChange={(event) => setPath(event.target.value)} />
      </Field>
      <div className="flex flex-wrap gap-2">
        <Button variant="secondary" size="sm" disabled={blank || busy} onClick={() => void previewManifest(path)}>
          Preview manifest
        </Button>
        <Button size="sm" disabled={blank || busy} onClick={() => void loadFolder(path)}>
          Load
        </Button>
        <Button variant="secondary" size="sm" disabled={busy} onClick={() => void loadSample()}>
          Load sample Linux toolkit
        </Button>
      </div>
      {lines && (
        <div className="space-y-0.5 rounded-md border border-line bg-canvas px-3 py-2 text-xs" data-testid="toolkit-preview">
          <p className="font-medium text-ink">{lines.title}</p>
          <p className="font-mono text-muted">{lines.permissions}</p>
          <p className="text-muted">{lines.signature}</p>
        </div>
      )}
      {message && (
        <p className="text-xs text-muted" role="status" data-testid="toolkit-message">
          {message}
        </p>
      )}
      {toolkits.length > 0 && (
        <ul aria-label="Installed toolkits" className="divide-y divide-line rounded-md border border-line">
          {toolkits.map((toolkit) => (
            <li key={toolkit.id} className="flex items-center gap-3 px-3 py-2" data-testid="installed-toolkit">
              <div className="min-w-0 flex-1">
                <p className="truncate text-sm font-medium text-ink">{versioned(toolkit.name, toolkit.version)}</p>
                <p className="text-xs text-muted">{installedToolkitSummary(toolkit)}</p>
              </div>
              <Button variant="danger-ghost" size="sm" disabled={busy} aria-label={`Unload ${toolkit.name}`} onClick={() => void unload(toolkit.id)}>
                Unload
              </Button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
