// How one `sidecar-log` line acts on the running state, the progress card and
// the error card. Pure: takes the current status and the line's text and
// returns the next status (the same object when nothing changed).
//
// status = { isRunning, statusTitle, progress, errorCard: { title, message } | null }

const PERCENT = /(\d+)%/;

export const INITIAL_STATUS = Object.freeze({
  isRunning: false,
  statusTitle: 'ОБНОВЛЕНИЕ',
  progress: 0,
  errorCard: null,
});

// The first run of digits directly before a percent sign, or undefined.
export function percentIn(text) {
  const match = PERCENT.exec(text);
  return match ? Number.parseInt(match[1], 10) : undefined;
}

// A non-empty Message becomes the title, upper-cased (Cyrillic included).
// Anything but text throws, like reading it as text would.
function titleFrom(message) {
  if (!message) return undefined;
  if (typeof message !== 'string') throw new TypeError('Message is not text');
  return message.toUpperCase();
}

function plainText(status, text) {
  const percent = percentIn(text);
  return percent === undefined ? status : { ...status, progress: percent };
}

export function readStatusLine(status, payload) {
  const text = typeof payload === 'string' ? payload : String(payload ?? '');
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    return plainText(status, text);
  }

  // Changes are made one by one, so those made before a failure remain.
  const next = { ...status };
  try {
    switch (value.Status) {
      case 'INITIALIZING': {
        next.isRunning = true;
        const title = titleFrom(value.Message);
        if (title !== undefined) next.statusTitle = title;
        next.progress = 0;
        break;
      }
      case 'ERROR':
        next.isRunning = false;
        next.errorCard = {
          title: 'ОШИБКА',
          message: typeof value.Message === 'string' && value.Message ? value.Message : 'Неизвестная ошибка',
        };
        break;
      case 'PROGRESS': {
        const progress = value.Progress;
        next.progress = typeof progress === 'number' && Number.isFinite(progress) ? progress : 0;
        const title = titleFrom(value.Message);
        if (title !== undefined) next.statusTitle = title;
        break;
      }
      case 'FINISHED':
        next.isRunning = false;
        break;
      default: {
        const title = titleFrom(value.Message);
        if (title !== undefined) next.statusTitle = title;
        const percent = percentIn(text);
        if (percent !== undefined) next.progress = percent;
      }
    }
  } catch {
    return plainText(next, text);
  }
  return next;
}
