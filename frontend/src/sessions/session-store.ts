import { create } from 'zustand';
import { panesOf } from './tab-model';
import { closingActions } from './store/closing';
import { connectingActions } from './store/connecting';
import { coreReportActions } from './store/core-reports';
import { paneActions } from './store/panes';
import { reconnectActions } from './store/reconnect';
import { clearTimer, INITIAL_DATA, type SessionStore } from './store/state';
import { tabActions } from './store/tabs';

export {
  LOCAL_COMMAND_FAILED_MESSAGE,
  LOCAL_NEEDS_BRIDGE_MESSAGE,
  SSH_COMMAND_FAILED_MESSAGE,
  type CloseTabOutcome,
  type SessionStore,
} from './store/state';

/** The page's tabs, panes and sessions; each part of its behaviour lives in `store/`. */
export const useSessionStore = create<SessionStore>()((set, get) => {
  const access = { set, get };
  return {
    ...INITIAL_DATA,
    ...tabActions(access),
    ...paneActions(access),
    ...connectingActions(access),
    ...reconnectActions(access),
    ...closingActions(access),
    ...coreReportActions(access),
  };
});

/** The store as it was at page start, for tests. */
export function resetSessionStore(): void {
  for (const tab of useSessionStore.getState().tabs) for (const pane of panesOf(tab)) clearTimer(pane);
  useSessionStore.setState({ ...INITIAL_DATA });
}
