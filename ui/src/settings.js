// Build settings of the page, fixed when the launcher is built (see
// config/build_settings.json; the host reads the same file).
/* global __QVL_SETTINGS__ */
const settings = typeof __QVL_SETTINGS__ !== 'undefined' ? __QVL_SETTINGS__ : {};

export const backendBaseUrl = settings.backendBaseUrl;
export const accountPageUrl = settings.accountPageUrl;
export const communityLinkUrl = settings.communityLinkUrl;
export const fallbackSkinUrl = settings.fallbackSkinUrl;
export const fontServiceUrl = settings.fontServiceUrl;
export const hardwareId = settings.hardwareId;
