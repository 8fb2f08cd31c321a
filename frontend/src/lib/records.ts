// The JSON records the core answers with and the inputs the page sends, as the page reads them.

export type AuthMethod = 'password' | 'key' | 'agent';

export interface Host {
  id: string;
  label: string;
  address: string;
  port: number;
  username: string;
  groupId: string | null;
  tags: string[];
  notes: string | null;
  authMethod: AuthMethod;
  keyId: string | null;
  color: string | null;
  proxyJumpHostId: string | null;
  sortOrder: number;
  createdAt: number;
  updatedAt: number;
  lastUsedAt: number | null;
}

export interface HostInput {
  label: string;
  address: string;
  port: number;
  username: string;
  groupId: string | null;
  tags: string[];
  notes: string | null;
  authMethod: AuthMethod;
  keyId: string | null;
  color: string | null;
  proxyJumpHostId: string | null;
}

export interface Group {
  id: string;
  name: string;
  color: string | null;
  sortOrder: number;
  createdAt: number;
  updatedAt: number;
}

export interface GroupInput {
  name: string;
  color: string | null;
}

export interface Snippet {
  id: string;
  name: string;
  command: string;
  description: string | null;
  tags: string[];
  sortOrder: number;
  createdAt: number;
  updatedAt: number;
}

export interface SnippetInput {
  name: string;
  command: string;
  description: string | null;
  tags: string[];
}

export type KeyAlgorithm = 'ed25519' | 'rsa' | 'ecdsa';

export interface SshKey {
  id: string;
  name: string;
  fingerprint: string;
  algorithm: KeyAlgorithm;
  publicKey: string;
  keychainAccount: string;
  createdAt: number;
  keychainAvailable: boolean;
}

export interface Settings {
  id: string;
  theme: string;
  fontFamily: string;
  fontSize: number;
  cursorStyle: string;
  scrollback: number;
  defaultPort: number;
  defaultUser: string | null;
  confirmDisconnect: boolean;
  autoUpdate: boolean;
  telemetry: boolean;
  localShell: string | null;
  restoreTabs: boolean;
  reconnectEnabled: boolean;
  deployEnabled: boolean;
}

export type SettingsInput = Omit<Settings, 'id'> & { id?: string };

/** `SessionState` texts of an SSH session. */
export type SessionState =
  | 'idle'
  | 'connecting'
  | 'authenticating'
  | 'opening_pty'
  | 'connected'
  | 'reconnecting'
  | 'disconnecting'
  | 'disconnected'
  | 'failed';

export interface SessionInfo {
  id: string;
  hostId: string;
  hostLabel: string;
  address?: string;
  port?: number;
  status: string;
  startedAt?: number;
}

export interface LocalPtySessionInfo {
  id: string;
  title?: string;
  shell?: string;
  status?: string;
  cols?: number;
  rows?: number;
}

export interface ConnectRequest {
  hostId: string;
  hostLabel: string;
  address: string;
  port: number;
  username: string;
  authMethod: AuthMethod;
  password?: string;
  privateKey?: string;
  keyFingerprint?: string;
  cols: number;
  rows: number;
}

/** What a pane keeps of its connect request for reconnects: never the password. */
export type RememberedRequest = Omit<ConnectRequest, 'password'>;

export interface SessionStatusEvent {
  sessionId: string;
  status: string;
  reason?: string | null;
}

export interface SessionMessageEvent {
  sessionId: string;
  message: string;
}

export interface SessionDataEvent {
  sessionId: string;
  /** The output's bytes, as the desktop bridge hands them over. */
  data: Uint8Array;
}

export interface SessionIdEvent {
  sessionId: string;
}

export interface HostKeyChallenge {
  sessionId: string;
  address: string;
  algorithm: string;
  keyType: string;
  fingerprint: string;
  conflict: boolean;
}

/** One open tab of a named workspace, as the core stores it. */
export interface WorkspaceTab {
  sessionId: string;
  hostId: string;
  hostLabel: string;
  cols: number;
  rows: number;
  kind?: string | null;
  layout?: unknown;
}

export interface WorkspaceSnapshot {
  version: number;
  tabs: WorkspaceTab[];
  activeTabId?: string | null;
  activeHostId?: string | null;
  aiPanelOpen: boolean;
  aiPanelWidth?: number | null;
  aiConversationIds: string[];
  activeConversationId?: string | null;
  pinnedSnippetIds: string[];
  memoryEntryIds: string[];
  mcpEnabledServerIds: string[];
  sidebarCollapsed?: boolean | null;
  monitoringWidgets: unknown[];
  deployProfileIds: string[];
  activeDeployProfileId?: string | null;
}

export interface Workspace {
  id: string;
  name: string;
  description: string | null;
  snapshot: WorkspaceSnapshot;
  createdAt: number;
  updatedAt: number;
}

export interface WorkspaceInput {
  name: string;
  description: string | null;
  snapshot: WorkspaceSnapshot;
}
