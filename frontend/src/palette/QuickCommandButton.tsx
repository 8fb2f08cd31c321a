import { Sparkles } from 'lucide-react';
import { useAssistantStore } from '../assistant/assistant-store';
import { Button } from '../components/ui/button';
import { FoldLabel } from '../sessions/toolbar-fold';
import { useWriteTarget } from '../snippets/use-write-target';
import { openQuickCommand } from './quick-command-store';
import { shortcutLabel } from './shortcuts';

/** The toolbar's way to the quick command, shown while there is a session to write to and the assistant is on. */
export function QuickCommandButton() {
  const target = useWriteTarget();
  const enabled = useAssistantStore((state) => state.settings?.enabled === true);
  if (!target.ok || !enabled) return null;
  return (
    <Button
      variant="secondary"
      size="sm"
      title="Describe a command in plain language — only the command is inserted at your shell prompt"
      onClick={openQuickCommand}
    >
      <Sparkles className="h-3.5 w-3.5" aria-hidden="true" />
      <FoldLabel rank={2}>
        Quick command
        <kbd className="font-mono text-2xs text-subtle">{shortcutLabel('quick-command')}</kbd>
      </FoldLabel>
    </Button>
  );
}
