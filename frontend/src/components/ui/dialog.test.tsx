// @vitest-environment jsdom
import { act, fireEvent, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { renderView } from '../../test-support/render';
import { AppDialog } from './dialog';

function showDialog(props: { locked?: boolean; onEscape?: () => void }) {
  const onOpenChange = vi.fn();
  renderView(
    <AppDialog open onOpenChange={onOpenChange} title="Edit host" {...props}>
      <input aria-label="Host label" />
    </AppDialog>,
  );
  return { onOpenChange, close: screen.queryByRole('button', { name: 'Close dialog' }) };
}

describe('the close button of a dialog', () => {
  it('closes a dialog that Escape closes, as Escape does', () => {
    const { onOpenChange, close } = showDialog({});
    fireEvent.click(close!);
    expect(onOpenChange).toHaveBeenCalledWith(false);
    expect(close?.getAttribute('title')).toBe('Close');
  });

  it("answers a dialog that must be answered the way its Escape does", () => {
    const onEscape = vi.fn();
    const { onOpenChange, close } = showDialog({ locked: true, onEscape });
    fireEvent.click(close!);
    expect(onEscape).toHaveBeenCalledTimes(1);
    expect(onOpenChange).not.toHaveBeenCalled();
  });

  it('is not offered by a dialog that nothing may dismiss', () => {
    expect(showDialog({ locked: true }).close).toBeNull();
  });

  it('leaves the focus on opening to the first field', async () => {
    showDialog({});
    await act(async () => undefined);
    expect(document.activeElement).toBe(screen.getByRole('textbox', { name: 'Host label' }));
  });
});
