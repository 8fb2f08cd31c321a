// What a workspace holds of the assistant and the deploy view besides the tabs: read when it is
// saved, put back when it is loaded.
import type { WorkspaceSnapshot } from '../lib/records';

export interface LinkedState {
  aiPanelOpen: boolean;
  listedConversationIds: string[];
  currentConversationId: string | null;
  memoryEntryIds: string[];
  activeDeployProfileId: string | null;
}

export async function gatherLinkedState(_activeHostId: string | null): Promise<LinkedState> {
  return { aiPanelOpen: false, listedConversationIds: [], currentConversationId: null, memoryEntryIds: [], activeDeployProfileId: null };
}

export async function applyLinkedState(_snapshot: WorkspaceSnapshot): Promise<void> {}
