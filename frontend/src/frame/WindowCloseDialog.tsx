import { ConfirmDialog } from './ConfirmDialog';
import { useWindowCloseStore } from './window-close';

export const WINDOW_CLOSE_TITLE = 'Close Korvelt Terminal?';

export function windowCloseDescription(liveCount: number): string {
  const sessions = liveCount === 1 ? 'An active session is open' : `${liveCount} active sessions are open`;
  return `${sessions}. Closing the window will terminate every connection and kill local shells.`;
}

/** The question before the window closes on live sessions. */
export function WindowCloseDialog() {
  const asking = useWindowCloseStore((state) => state.asking);
  const liveCount = useWindowCloseStore((state) => state.liveCount);
  const answer = useWindowCloseStore((state) => state.answer);
  return (
    <ConfirmDialog
      open={asking !== null}
      title={WINDOW_CLOSE_TITLE}
      description={windowCloseDescription(liveCount)}
      confirmLabel="Close window"
      danger
      onCancel={() => answer(false)}
      onConfirm={() => answer(true)}
    />
  );
}
