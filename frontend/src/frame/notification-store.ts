import { create } from 'zustand';

export type NotificationTone = 'info' | 'success' | 'error';

export interface AppNotification {
  id: string;
  title: string;
  description?: string;
  tone: NotificationTone;
}

export const MAX_NOTIFICATIONS = 5;
export const NOTIFICATION_LIFETIME_MS = 4200;

interface NotificationState {
  notifications: AppNotification[];
  push: (notification: Omit<AppNotification, 'id' | 'tone'> & { id?: string; tone?: NotificationTone }) => string;
  dismiss: (id: string) => void;
}

let counter = 0;
const timers = new Map<string, ReturnType<typeof setTimeout>>();

export const useNotificationStore = create<NotificationState>()((set, get) => ({
  notifications: [],
  push: ({ id, title, description, tone = 'info' }) => {
    counter += 1;
    const notificationId = id ?? `toast-${counter}`;
    const entry: AppNotification = { id: notificationId, title, tone, ...(description ? { description } : {}) };
    clearTimeout(timers.get(notificationId));
    timers.set(notificationId, setTimeout(() => get().dismiss(notificationId), NOTIFICATION_LIFETIME_MS));
    set((state) => {
      const kept = [...state.notifications.filter((n) => n.id !== notificationId), entry];
      for (const dropped of kept.slice(0, Math.max(0, kept.length - MAX_NOTIFICATIONS))) {
        clearTimeout(timers.get(dropped.id));
        timers.delete(dropped.id);
      }
      return { notifications: kept.slice(-MAX_NOTIFICATIONS) };
    });
    return notificationId;
  },
  dismiss: (id) => {
    clearTimeout(timers.get(id));
    timers.delete(id);
    set((state) => ({ notifications: state.notifications.filter((n) => n.id !== id) }));
  },
}));

export const notify = (...args: Parameters<NotificationState['push']>): string => useNotificationStore.getState().push(...args);
