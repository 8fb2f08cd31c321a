// What a workspace holds of the assistant and the deploy view besides the tabs: read when it is saved, put back when
// it is loaded. The assistant's lists are part of the picture where the core can give them; a
// workspace is still saved and loaded, without them, where it cannot.
import { useAssistantStore } from '../assistant/assistant-store';
import { useActiveDeployProfileStore } from '../deploy/run-store';
import { aiChatList, aiMemoryList } from '../lib/ai-commands';
import type { WorkspaceSnapshot } from '../lib/records';
import { snapshotDeployProfile, survivingConversations } from './workspace-snapshot';

export interface LinkedState {
  aiPanelOpen: boolean;
  listedConversationIds: string[];
  currentConversationId: string | null;
  memoryEntryIds: string[];
  activeDeployProfileId: string | null;
}

const idsOr = async (list: Promise<Array<{ id: string }>>): Promise<string[]> => (await list.catch(() => [])).map((entry) => entry.id);

/** Global memory notes first, then those of the active host. */
async function memoryEntryIds(activeHostId: string | null): Promise<string[]> {
  const [global, host] = await Promise.all([idsOr(aiMemoryList('global', null)), activeHostId ? idsOr(aiMemoryList('host', activeHostId)) : []]);
  return [...global, ...host];
}

export async function gatherLinkedState(activeHostId: string | null): Promise<LinkedState> {
  const assistant = useAssistantStore.getState();
  const [listedConversationIds, memory] = await Promise.all([idsOr(aiChatList()), memoryEntryIds(activeHostId)]);
  return {
    aiPanelOpen: assistant.panelOpen,
    listedConversationIds,
    currentConversationId: assistant.conversationId,
    memoryEntryIds: memory,
    activeDeployProfileId: useActiveDeployProfileStore.getState().profileId,
  };
}

export async function applyLinkedState(snapshot: WorkspaceSnapshot): Promise<void> {
  const assistant = useAssistantStore.getState();
  if (snapshot.activeConversationId) await assistant.loadConversation(snapshot.activeConversationId);
  else assistant.clearConversation();
  // Loading a conversation opens the panel; the saved state has the last word.
  if (snapshot.aiPanelOpen) useAssistantStore.getState().openPanel();
  else useAssistantStore.getState().closePanel();
  const listed = snapshot.aiConversationIds.length > 0 ? await idsOr(aiChatList()) : [];
  useAssistantStore.getState().setWorkspaceConversations(survivingConversations(snapshot.aiConversationIds, listed));
  useActiveDeployProfileStore.getState().setProfileId(snapshotDeployProfile(snapshot));
}
