import { useCallback, useEffect, useMemo, useReducer, useRef } from 'react';
import { designerReducer, initialState } from './designerModel.js';

// Calls `apply` with the newest value at most once per display frame; `flush`
// applies a waiting value at once. Pointer moves come faster than frames on
// many pointers, and only where the pointer is when a frame is drawn matters.
export function frameCoalescer(apply, win = window) {
  let pending = null;
  let handle = 0;
  const run = () => {
    handle = 0;
    const value = pending;
    pending = null;
    if (value !== null) apply(value);
  };
  return {
    push(value) {
      pending = value;
      if (!handle) handle = win.requestAnimationFrame(run);
    },
    flush() {
      if (handle) win.cancelAnimationFrame(handle);
      run();
    },
    cancel() {
      if (handle) win.cancelAnimationFrame(handle);
      handle = 0;
      pending = null;
    },
  };
}

// The Designer's state (in memory only, dropped with the screen) and its
// actions. The actions are stable across renders, so memoised rows and boxes
// re-render only when their own element changes.
export function useDesignerState() {
  const [state, dispatch] = useReducer(designerReducer, undefined, initialState);
  const dragging = useRef(false);
  dragging.current = state.draggingId != null;

  const moves = useMemo(
    () => frameCoalescer((point) => dispatch({ type: 'dragMove', ...point })),
    [],
  );
  useEffect(() => () => moves.cancel(), [moves]);

  const actions = useMemo(
    () => ({
      select: (id) => dispatch({ type: 'select', id }),
      edit: (field, value) => dispatch({ type: 'edit', field, value }),
      setDraft: (text) => dispatch({ type: 'draft', text }),
      addPicture: () => dispatch({ type: 'addPicture', now: Date.now() }),
      layer: (id, move) => dispatch({ type: 'layer', id, move }),
      zoomOut: () => dispatch({ type: 'zoomOut' }),
      zoomIn: () => dispatch({ type: 'zoomIn' }),
      zoomReset: () => dispatch({ type: 'zoomReset' }),
    }),
    [],
  );

  // A press on a box starts its drag and captures the pointer, so that the
  // release ends the drag wherever it happens: over the title bar that lies
  // above the screen, or outside the window.
  const startDrag = useCallback((id, event) => {
    moves.cancel();
    dispatch({ type: 'dragStart', id, clientX: event.clientX, clientY: event.clientY });
    dragging.current = true;
    try {
      event.currentTarget.setPointerCapture(event.pointerId);
    } catch {
      // the pointer is already gone; its release or cancel still ends the drag
    }
  }, [moves]);

  const moveDrag = useCallback((event) => {
    if (dragging.current) moves.push({ clientX: event.clientX, clientY: event.clientY });
  }, [moves]);

  const endDrag = useCallback(() => {
    if (!dragging.current) return;
    moves.flush();
    dragging.current = false;
    dispatch({ type: 'dragEnd' });
  }, [moves]);

  return { state, actions, drag: { start: startDrag, move: moveDrag, end: endDrag } };
}
