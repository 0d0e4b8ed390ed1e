// The Designer's state and every change to it, as plain functions: the screen
// only dispatches. Elements are never changed in place; a change replaces the
// element object (and the list), which is what lets the canvas boxes and the
// code blocks skip everything that did not change.

export const MIN_ZOOM = 0.1;
export const MAX_ZOOM = 5;
export const ZOOM_STEP = 0.1;

export function initialButton() {
  return {
    id: 'main-button',
    type: 'button',
    x: 100,
    y: 100,
    width: 240,
    height: 54,
    content: {
      text: 'CYBER BUTTON',
      bevel: 15,
      opacity: 0.1,
      blur: 10,
      color: '#a855f7',
      textColor: '#ffffff',
      fontSize: 14,
      hoverScale: 1.05,
      hoverOpacity: 0.2,
      hoverColor: '#c084fc',
    },
  };
}

export function initialState() {
  return {
    elements: [initialButton()],
    selectedId: 'main-button',
    svgDraft: '',
    draggingId: null,
    dragOffset: { x: 0, y: 0 },
    zoom: 1,
  };
}

// "svg-" and the time in milliseconds; two pictures added within the same
// millisecond (or after the clock went back) still get ids of their own.
export function pictureId(now, elements) {
  const base = `svg-${now}`;
  const taken = new Set(elements.map((e) => e.id));
  if (!taken.has(base)) return base;
  let n = 2;
  while (taken.has(`${base}-${n}`)) n++;
  return `${base}-${n}`;
}

const ELEMENT_FIELDS = new Set(['x', 'y', 'width', 'height']);

function replaceElement(state, id, change) {
  const index = state.elements.findIndex((e) => e.id === id);
  if (index < 0) return state;
  const next = change(state.elements[index]);
  if (next === state.elements[index]) return state;
  const elements = state.elements.slice();
  elements[index] = next;
  return { ...state, elements };
}

function moveTo(list, from, to) {
  if (from === to) return list;
  const next = list.slice();
  const [item] = next.splice(from, 1);
  next.splice(to, 0, item);
  return next;
}

// The five buttons of a layer row. Each returns the new list, or the same one
// when the element is already where the button would put it.
const LAYER_MOVES = {
  up: (list, i) => (i < list.length - 1 ? moveTo(list, i, i + 1) : list),
  down: (list, i) => (i > 0 ? moveTo(list, i, i - 1) : list),
  front: (list, i) => moveTo(list, i, list.length - 1),
  back: (list, i) => moveTo(list, i, 0),
};

export function designerReducer(state, action) {
  switch (action.type) {
    case 'select':
      return state.selectedId === action.id ? state : { ...state, selectedId: action.id };

    // Edit of the selected element: `field` is x, y, width or height, or a
    // content field.
    case 'edit': {
      if (state.selectedId == null) return state;
      const { field, value } = action;
      return replaceElement(state, state.selectedId, (e) =>
        ELEMENT_FIELDS.has(field) ? { ...e, [field]: value } : { ...e, content: { ...e.content, [field]: value } },
      );
    }

    case 'draft':
      return { ...state, svgDraft: action.text };

    case 'addPicture': {
      if (state.svgDraft.trim() === '') return state;
      const id = pictureId(action.now, state.elements);
      const picture = { id, type: 'svg', x: 50, y: 50, width: 100, height: 100, content: { svg: state.svgDraft } };
      return { ...state, elements: [...state.elements, picture], selectedId: id, svgDraft: '' };
    }

    case 'layer': {
      const index = state.elements.findIndex((e) => e.id === action.id);
      if (index < 0) return state;
      if (action.move === 'delete') {
        return {
          ...state,
          elements: state.elements.filter((e) => e.id !== action.id),
          selectedId: state.selectedId === action.id ? null : state.selectedId,
          draggingId: state.draggingId === action.id ? null : state.draggingId,
        };
      }
      const elements = LAYER_MOVES[action.move](state.elements, index);
      return elements === state.elements ? state : { ...state, elements };
    }

    // Pointer positions are window coordinates; the canvas is scaled by zoom.
    case 'dragStart': {
      const element = state.elements.find((e) => e.id === action.id);
      if (!element) return state;
      return {
        ...state,
        selectedId: action.id,
        draggingId: action.id,
        dragOffset: { x: action.clientX / state.zoom - element.x, y: action.clientY / state.zoom - element.y },
      };
    }

    case 'dragMove': {
      if (state.draggingId == null) return state;
      const x = action.clientX / state.zoom - state.dragOffset.x;
      const y = action.clientY / state.zoom - state.dragOffset.y;
      return replaceElement(state, state.draggingId, (e) => (e.x === x && e.y === y ? e : { ...e, x, y }));
    }

    case 'dragEnd':
      return state.draggingId == null ? state : { ...state, draggingId: null };

    case 'zoomOut':
      return { ...state, zoom: Math.max(MIN_ZOOM, state.zoom - ZOOM_STEP) };
    case 'zoomIn':
      return { ...state, zoom: Math.min(MAX_ZOOM, state.zoom + ZOOM_STEP) };
    case 'zoomReset':
      return { ...state, zoom: 1 };

    default:
      throw new Error(`unknown designer action ${action.type}`);
  }
}

export const zoomPercent = (zoom) => `${Math.round(zoom * 100)}%`;
export const canvasLabel = (zoom) => `Canvas (Scale: ${zoom}x)`;
