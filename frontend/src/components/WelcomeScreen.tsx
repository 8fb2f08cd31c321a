import { lockupUrl } from '../app/brand-images';
import { useViewStateStore } from '../stores/view-state-store';

export function WelcomeScreen() {
  const theme = useViewStateStore((state) => state.theme);

  return (
    <section className="flex h-full flex-col items-center justify-center px-6 py-10 text-center">
      <img
        src={lockupUrl(theme)}
        alt="Korvelt Terminal"
        width={300}
        height={300}
        className="h-auto w-56 max-w-full select-none sm:w-64"
        draggable={false}
      />
      <h1 className="mt-6 text-2xl font-semibold tracking-tight text-ink">Your terminal, under your control.</h1>
      <p className="mt-3 max-w-md text-sm leading-6 text-muted">
        Select a host from the sidebar, open a local terminal, or add your first connection to get started.
      </p>
    </section>
  );
}
