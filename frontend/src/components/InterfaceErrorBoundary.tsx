import { Component, type ErrorInfo, type ReactNode } from 'react';
import { RotateCw } from 'lucide-react';
import { lockupUrl } from '../app/brand-images';
import { useViewStateStore } from '../stores/view-state-store';
import { Button } from './ui/button';

function InterfaceErrorScreen() {
  const theme = useViewStateStore((state) => state.theme);

  return (
    <main className="flex h-full flex-col items-center justify-center bg-canvas px-6 text-center">
      <img
        src={lockupUrl(theme)}
        alt="Korvelt Terminal"
        width={300}
        height={300}
        className="h-auto w-48 max-w-full select-none"
        draggable={false}
      />
      <h1 className="mt-6 text-xl font-semibold tracking-tight text-ink">Something interrupted the workspace.</h1>
      <p className="mt-3 max-w-md text-sm leading-6 text-muted">
        Restart the interface to recover. Your local server data is not modified by this screen.
      </p>
      <Button className="mt-6" onClick={() => window.location.reload()}>
        <RotateCw className="h-4 w-4" aria-hidden="true" />
        Reload workspace
      </Button>
    </main>
  );
}

interface Props {
  children: ReactNode;
}

interface State {
  failed: boolean;
}

/** Replaces the whole interface after a render failure; the core and its sessions are untouched. */
export class InterfaceErrorBoundary extends Component<Props, State> {
  state: State = { failed: false };

  static getDerivedStateFromError(): State {
    return { failed: true };
  }

  componentDidCatch(error: Error, info: ErrorInfo): void {
    console.error('The interface failed to render.', error, info.componentStack);
  }

  render() {
    return this.state.failed ? <InterfaceErrorScreen /> : this.props.children;
  }
}
