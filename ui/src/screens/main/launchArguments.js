// The argument object of `launch_game` for the selected build.

// While the memory amount is automatic the game gets this much, not the
// amount the slider shows.
export const AUTO_RAM_LAUNCH = 4096;

export function enabledModNames(modEntries) {
  return Array.isArray(modEntries) ? modEntries.filter((entry) => entry?.enabled === true).map((entry) => entry.name) : [];
}

// A user field that is missing stays out of the object; the host then refuses
// the call with its missing-argument text.
export function launchArguments({ profile, user, settings, modEntries, hwid }) {
  const args = {
    profile: profile?.name,
    accessToken: user?.accessToken,
    userName: user?.name,
    userUuid: user?.uuid,
    ram: settings.isAutoRam ? AUTO_RAM_LAUNCH : settings.ram,
    width: settings.winWidth,
    height: settings.winHeight,
    fullScreen: settings.isFullscreen,
    hwid,
    optionalMods: enabledModNames(modEntries),
    installPath: settings.installPath,
  };
  for (const key of Object.keys(args)) if (args[key] === undefined) delete args[key];
  return args;
}
