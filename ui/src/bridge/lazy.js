// The URL opener and the dialogs are rarely used, so they ship as separate
// chunks fetched on first use. Import them only through these helpers: a static
// import anywhere would pull them back into the main bundle.

export const openUrl = async (url) => (await import('./opener.js')).openUrl(url);

export const openDialog = async (options) => (await import('./dialog.js')).open(options);
