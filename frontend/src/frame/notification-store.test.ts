import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { NOTIFICATION_LIFETIME_MS, useNotificationStore } from './notification-store';

const titles = () => useNotificationStore.getState().notifications.map((n) => n.title);

beforeEach(() => {
  vi.useFakeTimers();
  useNotificationStore.setState({ notifications: [] });
});
afterEach(() => vi.useRealTimers());

describe('notifications', () => {
  it('leaves the last five of six on screen', () => {
    for (const n of [1, 2, 3, 4, 5, 6]) useNotificationStore.getState().push({ title: `n${n}` });
    expect(titles()).toEqual(['n2', 'n3', 'n4', 'n5', 'n6']);
  });

  it('lets each one go 4,200 ms after it was shown, or when dismissed', () => {
    const first = useNotificationStore.getState().push({ title: 'first', tone: 'error' });
    vi.advanceTimersByTime(2000);
    useNotificationStore.getState().push({ title: 'second' });
    vi.advanceTimersByTime(NOTIFICATION_LIFETIME_MS - 2000);
    expect(titles()).toEqual(['second']);
    useNotificationStore.getState().dismiss(first);
    useNotificationStore.getState().dismiss(useNotificationStore.getState().notifications[0]!.id);
    expect(titles()).toEqual([]);
  });

  it('names each "toast-" and a counter unless the caller gives an id', () => {
    expect(useNotificationStore.getState().push({ title: 'a' })).toMatch(/^toast-\d+$/);
    expect(useNotificationStore.getState().push({ id: 'update', title: 'b' })).toBe('update');
  });
});
