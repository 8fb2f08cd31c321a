import { create } from 'zustand';
import { INITIAL_BRIDGE_STATUS, loadBridgeStatus, type BridgeStatus } from '../app/bridge-status';

interface BridgeStatusState extends BridgeStatus {
  refresh: () => Promise<void>;
}

export const useBridgeStatusStore = create<BridgeStatusState>()((set) => ({
  ...INITIAL_BRIDGE_STATUS,
  refresh: async () => set(await loadBridgeStatus()),
}));
