import { invokeCommand, isDesktopShell } from './command-client';

export interface BuildInfo {
  version: string;
  desktopShell: boolean;
}

export const PREVIEW_BUILD_INFO: Readonly<BuildInfo> = Object.freeze({
  version: '0.1.0-preview',
  desktopShell: false,
});

export const PREVIEW_HEALTH_TEXT = 'Preview mode is ready. Launch the desktop shell to test the bridge.';

export async function buildInfo(): Promise<BuildInfo> {
  if (!isDesktopShell()) return { ...PREVIEW_BUILD_INFO };
  return invokeCommand<BuildInfo>('build_info');
}

export async function healthCheck(): Promise<string> {
  if (!isDesktopShell()) return PREVIEW_HEALTH_TEXT;
  return invokeCommand<string>('health_check');
}
