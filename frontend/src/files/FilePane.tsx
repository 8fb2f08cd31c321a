import { ArrowUp, FolderPlus, RefreshCw, Trash2 } from 'lucide-react';
import { Button } from '../components/ui/button';
import { Checkbox, Select, TextInput } from '../components/ui/field';
import { InlineConfirm } from '../components/ui/inline-confirm';
import { sortHosts } from '../hosts/host-sections';
import { useHostStore } from '../hosts/host-store';
import { isDesktopShell } from '../lib/command-client';
import { useFileBrowserStore, type Side } from './file-browser-store';
import { allChecked, breadcrumbs, canGoUp, checkedItems, deleteQuestion, endpointOptionLabel, ftpPortProblem, type EndpointChoice, type FilePaneState } from './file-pane';
import { FileList } from './FileList';

const LOCAL_VALUE = 'local';
const FTP_VALUE = 'ftp';
const HOST_PREFIX = 'host:';

function choiceOf(value: string): EndpointChoice {
  if (value === FTP_VALUE) return { protocol: 'ftp' };
  if (value.startsWith(HOST_PREFIX)) return { protocol: 'sftp', hostId: value.slice(HOST_PREFIX.length) };
  return { protocol: 'local' };
}

function valueOf(pane: FilePaneState): string {
  if (pane.protocol === 'ftp') return FTP_VALUE;
  if (pane.protocol === 'sftp') return `${HOST_PREFIX}${pane.hostId ?? ''}`;
  return LOCAL_VALUE;
}

function emptyText(pane: FilePaneState): string {
  if (!isDesktopShell()) return 'File listing runs in the desktop app.';
  if (pane.protocol === 'ftp' && !pane.connected) return 'Enter the FTP login, then connect.';
  return 'This folder is empty.';
}

const onEnter = (action: () => void) => (event: React.KeyboardEvent) => {
  if (event.key === 'Enter') {
    event.preventDefault();
    action();
  }
};

export function FilePane({ tabId, side, title }: { tabId: string; side: Side; title: string }) {
  const pane = useFileBrowserStore((state) => state.browsers[tabId]?.[side]);
  const actions = useFileBrowserStore.getState();
  const hosts = useHostStore((state) => state.hosts);
  if (!pane) return null;

  const id = `files-${side}`;
  const sorted = sortHosts(hosts, 'alphabetical');
  const host = pane.protocol === 'sftp' ? hosts.find((h) => h.id === pane.hostId) : undefined;
  const checkedCount = checkedItems(pane).length;
  const crumbs = breadcrumbs(pane.path);
  const portProblem = ftpPortProblem(pane);
  const portFieldId = `${id}-ftp-port`;

  return (
    <section aria-label={`${title} files`} data-testid="file-pane" data-focus-home={'[data-testid="file-list"]'} data-side={side} data-path={pane.path} data-busy={pane.busy} className="flex min-h-0 min-w-0 flex-1 flex-col rounded-lg border border-line bg-surface">
      <div className="space-y-2 border-b border-line p-3">
        <label htmlFor={`${id}-endpoint`} className="block text-xs font-medium text-muted">
          {title}
        </label>
        <Select id={`${id}-endpoint`} value={valueOf(pane)} onChange={(event) => actions.choose(tabId, side, choiceOf(event.target.value))}>
          <option value={LOCAL_VALUE}>This computer</option>
          {sorted.length === 0 ? (
            <option disabled value="none">
              No saved servers
            </option>
          ) : (
            sorted.map((h) => (
              <option key={h.id} value={`${HOST_PREFIX}${h.id}`}>
                {endpointOptionLabel(h)}
              </option>
            ))
          )}
          <option value={FTP_VALUE}>FTP connection…</option>
        </Select>

        {pane.protocol === 'ftp' && (
          <div className="space-y-2">
            <div className="grid grid-cols-[1fr_5rem] gap-2">
              <TextInput aria-label="FTP server address" placeholder="ftp.example.com" value={pane.address} onChange={(event) => actions.setFtpField(tabId, side, 'address', event.target.value)} />
              <TextInput
                id={portFieldId}
                aria-label="FTP port"
                inputMode="numeric"
                autoComplete="off"
                value={pane.port}
                aria-invalid={portProblem ? true : undefined}
                aria-describedby={portProblem ? `${portFieldId}-message` : undefined}
                onChange={(event) => actions.setFtpField(tabId, side, 'port', event.target.value)}
              />
            </div>
            {portProblem && (
              <p id={`${portFieldId}-message`} className="text-xs text-danger">
                {portProblem}
              </p>
            )}
            <div className="grid grid-cols-2 gap-2">
              <TextInput aria-label="Username" placeholder="Username" value={pane.username} onChange={(event) => actions.setFtpField(tabId, side, 'username', event.target.value)} />
              <TextInput
                aria-label="Password"
                placeholder="Password"
                type="password"
                autoComplete="off"
                value={pane.ftpPassword}
                onChange={(event) => actions.setFtpField(tabId, side, 'ftpPassword', event.target.value)}
              />
            </div>
            <div className="flex items-center gap-2">
              <Button size="sm" disabled={pane.busy || pane.address.trim() === '' || pane.username.trim() === '' || portProblem !== null} onClick={() => actions.connectFtp(tabId, side)}>
                Connect
              </Button>
              <p className="text-xs text-subtle">Plain FTP. The password stays in this pane until you close it.</p>
            </div>
          </div>
        )}
        {host?.authMethod === 'agent' && <p className="text-xs text-warning">SSH agent login cannot transfer files. Save a key on this server instead.</p>}
        {host?.authMethod === 'password' && (
          <TextInput
            aria-label="SSH password"
            placeholder="SSH password"
            type="password"
            autoComplete="off"
            value={pane.password}
            onChange={(event) => actions.setPassword(tabId, side, event.target.value)}
            onKeyDown={onEnter(() => actions.refresh(tabId, side))}
          />
        )}

        <div className="flex items-center gap-1">
          <Button variant="ghost" size="icon" aria-label="Up one folder" title="Up one folder" disabled={pane.busy || !canGoUp(pane.path)} onClick={() => actions.goUp(tabId, side)}>
            <ArrowUp className="h-4 w-4" aria-hidden="true" />
          </Button>
          <TextInput
            aria-label={`${title} path`}
            className="h-8 font-mono text-xs"
            value={pane.pathDraft}
            onChange={(event) => actions.setPathDraft(tabId, side, event.target.value)}
            onKeyDown={onEnter(() => actions.goToDraft(tabId, side))}
          />
          <Button
            variant="ghost"
            size="icon"
            aria-label="Refresh"
            title="Refresh"
            disabled={pane.busy || (pane.protocol === 'ftp' && !pane.connected)}
            onClick={() => actions.refresh(tabId, side)}
          >
            <RefreshCw className="h-4 w-4" aria-hidden="true" />
          </Button>
        </div>
        <nav aria-label={`${title} folders`} className="flex flex-wrap items-center gap-0.5 text-xs">
          {crumbs.map((crumb, index) => {
            const current = index === crumbs.length - 1;
            return (
              <span key={crumb.path} className="flex items-center">
                {index > 1 && <span className="px-0.5 text-subtle">/</span>}
                <button
                  type="button"
                  className="rounded px-1 text-muted hover:bg-raised hover:text-ink disabled:text-ink disabled:hover:bg-transparent"
                  aria-current={current ? 'location' : undefined}
                  disabled={current || pane.busy}
                  onClick={() => actions.goTo(tabId, side, crumb.path)}
                >
                  {crumb.label}
                </button>
              </span>
            );
          })}
        </nav>
        {pane.error && (
          <p role="alert" className="rounded-md bg-danger/10 px-2 py-1 text-xs text-danger">
            {pane.error}
          </p>
        )}
        {pane.truncated && <p className="text-xs text-warning">This folder has more entries than can be shown at once.</p>}
        <div className="flex items-center gap-2 text-xs text-muted">
          <Checkbox id={`${id}-all`} checked={allChecked(pane)} disabled={pane.entries.length === 0} onChange={() => actions.toggleAll(tabId, side)} />
          <label htmlFor={`${id}-all`}>Select all</label>
          <span className="ml-auto" data-testid="selection-count">
            {checkedCount > 0 ? `${checkedCount} selected` : 'Check items to copy'}
          </span>
        </div>
      </div>

      {pane.entries.length === 0 ? (
        <p className="flex-1 p-4 text-center text-sm text-muted">{pane.busy ? 'Loading…' : pane.error ? '' : emptyText(pane)}</p>
      ) : (
        <FileList
          entries={pane.entries}
          selected={pane.selected}
          busy={pane.busy}
          label={`${title} entries`}
          onToggle={(path) => actions.toggle(tabId, side, path)}
          onOpen={(path) => actions.goTo(tabId, side, path)}
        />
      )}

      <div className="space-y-2 border-t border-line p-3">
        <div className="flex items-center gap-2">
          <TextInput
            aria-label="New folder"
            placeholder="New folder"
            className="h-8"
            value={pane.folderName}
            onChange={(event) => actions.setFolderName(tabId, side, event.target.value)}
            onKeyDown={onEnter(() => void actions.createFolder(tabId, side))}
          />
          <Button variant="secondary" size="sm" disabled={pane.busy || pane.folderName.trim() === ''} onClick={() => void actions.createFolder(tabId, side)}>
            <FolderPlus className="h-3.5 w-3.5" aria-hidden="true" />
            Create
          </Button>
          <Button variant="danger-ghost" size="sm" disabled={pane.busy || checkedCount === 0} onClick={() => actions.askDelete(tabId, side, true)}>
            <Trash2 className="h-3.5 w-3.5" aria-hidden="true" />
            Delete
          </Button>
        </div>
        <InlineConfirm open={pane.confirmDelete} settled={!pane.busy} label="Confirm delete" className="flex items-center gap-2 rounded-md bg-danger/10 px-2 py-1.5 text-xs text-danger">
          <span className="flex-1">{deleteQuestion(checkedCount)}</span>
          <Button variant="danger" size="sm" onClick={() => void actions.deleteChecked(tabId, side)}>
            Delete
          </Button>
          {/* The question takes the keyboard, on its safe answer. */}
          <Button variant="ghost" size="sm" autoFocus onClick={() => actions.askDelete(tabId, side, false)}>
            Cancel
          </Button>
        </InlineConfirm>
      </div>
    </section>
  );
}
