import { useEffect } from 'react';
import { Collapsible } from '../components/ui/collapsible';
import { isDesktopShell } from '../lib/command-client';
import { LocalToolkitsPanel } from './LocalToolkitsPanel';
import { MarketplacePanel } from './MarketplacePanel';
import { useToolkitsStore } from './toolkits-store';

function ToolkitPanels() {
  const open = useToolkitsStore((state) => state.open);
  useEffect(() => {
    void open();
  }, [open]);
  return (
    <>
      <MarketplacePanel />
      <LocalToolkitsPanel />
    </>
  );
}

/** The Korvelt AI settings' toolkit part: the bundled marketplace and local toolkit folders. */
export function ToolkitsSection() {
  return (
    <Collapsible title="Toolkits" startsOpen={false}>
      <div className="space-y-3" data-testid="toolkits-section">
        <p className="text-xs text-muted">
          Optional snippet and prompt packs. They do not change the model or API key. Loaded prompts show up in the AI panel, and commands still wait for
          approval.
        </p>
        {isDesktopShell() ? <ToolkitPanels /> : <p className="text-xs text-subtle">Install bundled packs and load a local toolkit folder in the Korvelt desktop app.</p>}
      </div>
    </Collapsible>
  );
}
