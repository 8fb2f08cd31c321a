import { CheckCircle2, Info, X, XCircle } from 'lucide-react';
import { cn } from '../lib/cn';
import { useNotificationStore, type NotificationTone } from './notification-store';

const TONE_ICON: Record<NotificationTone, typeof Info> = { info: Info, success: CheckCircle2, error: XCircle };
const TONE_COLOR: Record<NotificationTone, string> = { info: 'text-accent', success: 'text-success', error: 'text-danger' };

export function Notifications() {
  const notifications = useNotificationStore((state) => state.notifications);
  const dismiss = useNotificationStore((state) => state.dismiss);
  return (
    <ol aria-live="polite" className="pointer-events-none fixed bottom-12 right-4 z-[95] flex w-80 flex-col gap-2">
      {notifications.map((notification) => {
        const Icon = TONE_ICON[notification.tone];
        return (
          <li
            key={notification.id}
            role={notification.tone === 'error' ? 'alert' : 'status'}
            data-testid="notification"
            className="pointer-events-auto flex items-start gap-3 rounded-lg border border-line bg-surface p-3 shadow-xl"
          >
            <Icon className={cn('mt-0.5 h-4 w-4 shrink-0', TONE_COLOR[notification.tone])} aria-hidden="true" />
            <div className="min-w-0 flex-1">
              <p className="text-sm font-medium text-ink">{notification.title}</p>
              {notification.description && <p className="mt-0.5 text-xs leading-5 text-muted">{notification.description}</p>}
            </div>
            <button
              type="button"
              aria-label="Dismiss notification"
              title="Dismiss notification"
              onClick={() => dismiss(notification.id)}
              className="rounded p-0.5 text-subtle hover:text-ink"
            >
              <X className="h-3.5 w-3.5" aria-hidden="true" />
            </button>
          </li>
        );
      })}
    </ol>
  );
}
