import { buildInfo, healthCheck, PREVIEW_BUILD_INFO } from '../lib/app-commands';

export interface BridgeStatus {
  healthText: string;
  buildLabel: string;
}

export const CHECKING_HEALTH_TEXT = 'Checking desktop bridge…';
export const BRIDGE_UNAVAILABLE_TEXT = 'Desktop bridge unavailable';

export const INITIAL_BRIDGE_STATUS: BridgeStatus = {
  healthText: CHECKING_HEALTH_TEXT,
  buildLabel: PREVIEW_BUILD_INFO.version,
};

/** Asks health and build information together; either failing leaves the preview build label. */
export async function loadBridgeStatus(): Promise<BridgeStatus> {
  try {
    const [health, info] = await Promise.all([healthCheck(), buildInfo()]);
    return { healthText: health, buildLabel: info.version };
  } catch {
    return { healthText: BRIDGE_UNAVAILABLE_TEXT, buildLabel: PREVIEW_BUILD_INFO.version };
  }
}
