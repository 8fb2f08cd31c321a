import { Button } from '../components/ui/button';
import { catalogByline, isCatalogEntryInstalled } from './toolkit-texts';
import { useToolkitsStore } from './toolkits-store';

/** The toolkits that ship with the program, each installed with one click. */
export function MarketplacePanel() {
  const catalog = useToolkitsStore((state) => state.catalog);
  const catalogLoaded = useToolkitsStore((state) => state.catalogLoaded);
  const installs = useToolkitsStore((state) => state.installs);
  const installingId = useToolkitsStore((state) => state.installingId);
  const message = useToolkitsStore((state) => state.marketplaceMessage);
  const toolkits = useToolkitsStore((state) => state.toolkits);
  const install = useToolkitsStore((state) => state.install);

  const loadedIds = toolkits.map((toolkit) => toolkit.id);
  const loadedManifests = toolkits.map((toolkit) => toolkit.manifestId);
  return (
    <section aria-label="Marketplace" className="space-y-3 rounded-lg border border-line p-3" data-testid="toolkit-marketplace">
      <header>
        <h4 className="text-sm font-semibold text-ink">Marketplace</h4>
        <p className="text-xs text-muted">Bundled official toolkits install locally. Snippets and prompts follow Plan Card approval rules.</p>
      </header>
      {catalogLoaded && catalog.length === 0 && !message && <p className="text-xs text-subtle">No catalog entries found.</p>}
      {catalog.length > 0 && (
        <ul aria-label="Marketplace catalog" className="divide-y divide-line rounded-md border border-line">
          {catalog.map((entry) => {
            const installed = isCatalogEntryInstalled(entry.id, installs, loadedIds, loadedManifests);
            return (
              <li key={entry.id} className="flex items-start gap-3 px-3 py-2" data-testid="catalog-entry">
                <div className="min-w-0 flex-1">
                  <p className="text-sm text-ink">
                    <span className="font-medium">{entry.name}</span>
                    <span className="text-muted">{` v${entry.version}`}</span>
                  </p>
                  <p className="text-xs text-muted">{entry.description}</p>
                  <p className="text-xs text-subtle">{catalogByline(entry)}</p>
                </div>
                <Button variant="secondary" size="sm" disabled={installed || installingId !== null} onClick={() => void install(entry)}>
                  {installed ? 'Installed' : 'Install'}
                </Button>
              </li>
            );
          })}
        </ul>
      )}
      {message && (
        <p className="text-xs text-muted" role="status" data-testid="marketplace-message">
          {message}
        </p>
      )}
    </section>
  );
}
