// The layout tool at "/playground": glass-frame buttons and pasted SVG
// pictures on a zoomable canvas, and the text of the layout component that
// composes them. Everything lives in memory and goes with the screen.
import { memo, useEffect, useId, useState } from 'react';
import { getCurrentWindow } from '../../bridge/window.js';
import GlassFrame from '../../kit/GlassFrame.jsx';
import ShaderBackground from '../../kit/ShaderBackground.jsx';
import { classNames } from '../../kit/classNames.js';
import { CODE_FOOTER, CODE_HEADER, compositionCode, elementLines } from './compositionCode.js';
import { canvasLabel, zoomPercent } from './designerModel.js';
import PicturePreview from './PicturePreview.jsx';
import { useDesignerState } from './useDesignerState.js';
import './Designer.css';

const LAYER_BUTTONS = [
  { move: 'up', title: 'Move Up', glyph: '↑' },
  { move: 'down', title: 'Move Down', glyph: '↓' },
  { move: 'front', title: 'Bring to Front', glyph: '🔝' },
  { move: 'back', title: 'Send to Back', glyph: '🔙' },
  { move: 'delete', title: 'Delete', glyph: '✕', className: 'del-btn' },
];

const FRAME_STYLE = { width: '100%', height: '100%', pointerEvents: 'none', transition: 'all 0.3s ease' };

// A move hands the content on unchanged: the frame is not drawn again.
const ButtonPreview = memo(function ButtonPreview({ content }) {
  return (
    <GlassFrame className="preview-frame" bevel={content.bevel} opacity={content.opacity} blur={content.blur} style={FRAME_STYLE}>
      <div className="preview-button" style={{ fontSize: `${content.fontSize}px`, color: content.textColor }}>
        {content.text}
      </div>
    </GlassFrame>
  );
});

const CanvasElement = memo(function CanvasElement({ element, selected, dragging, zoom, onPress }) {
  const { id, type, x, y, width, height, content } = element;
  const style = { left: x, top: y, width, height, cursor: dragging ? 'grabbing' : 'grab' };
  if (type === 'button') {
    style['--hover-scale'] = content.hoverScale;
    style['--hover-opacity'] = content.hoverOpacity;
    style['--hover-color'] = content.hoverColor;
  }
  return (
    <div
      className={classNames('draggable-element', selected && 'selected', dragging && 'dragging')}
      data-id={id}
      style={style}
      onPointerDown={(event) => onPress(id, event)}
    >
      {type === 'button' ? (
        <ButtonPreview content={content} />
      ) : (
        <PicturePreview svg={content.svg} zoom={zoom} />
      )}
    </div>
  );
});

const LayerRow = memo(function LayerRow({ element, active, onSelect, onLayer }) {
  return (
    <div className={classNames('layer-item', active && 'active')} onClick={() => onSelect(element.id)}>
      <div className="layer-info">
        {element.type === 'button' ? '🔘 ' : '🎨 '}
        <span className="layer-name">{element.type === 'button' ? element.content.text : 'SVG Element'}</span>
      </div>
      <div className="layer-actions">
        {LAYER_BUTTONS.map(({ move, title, glyph, className }) => (
          <button
            key={move}
            type="button"
            className={classNames('layer-btn', className)}
            title={title}
            onClick={(event) => {
              event.stopPropagation();
              onLayer(element.id, move);
            }}
          >
            {glyph}
          </button>
        ))}
      </div>
    </div>
  );
});

// The code text in blocks of their own, one per element part: a drag
// rewrites and lays out again only the dragged element's changed line (a
// pasted picture's markup may be a megabyte of text). Each part ends with its
// line feed, which a block does not show as a line of its own.
const BLOCK = { display: 'block' };

const CodePart = memo(function CodePart({ element }) {
  return elementLines(element).map((line, i) => (
    <span key={i} style={BLOCK}>
      {line}
    </span>
  ));
});

// A labelled control of the property panel.
function Field({ label, children }) {
  const id = useId();
  return (
    <div className="control-group">
      <label htmlFor={id}>{label}</label>
      {children(id)}
    </div>
  );
}

function Slider({ label, value, min, max, step, onChange }) {
  return (
    <Field label={label}>
      {(id) => (
        <input id={id} type="range" min={min} max={max} step={step} value={value} onChange={(e) => onChange(Number(e.target.value))} />
      )}
    </Field>
  );
}

function ButtonControls({ element, edit }) {
  const { width, height, content: c } = element;
  return (
    <>
      <Field label="Text">
        {(id) => <input id={id} type="text" value={c.text} onChange={(e) => edit('text', e.target.value)} />}
      </Field>
      <div className="control-row">
        <Slider label={`Width (${width}px)`} value={width} min={50} max={500} onChange={(v) => edit('width', v)} />
        <Slider label={`Height (${height}px)`} value={height} min={20} max={200} onChange={(v) => edit('height', v)} />
      </div>
      <div className="control-row">
        <Slider label="Bevel" value={c.bevel} min={0} max={50} onChange={(v) => edit('bevel', v)} />
        <Slider label="Blur" value={c.blur} min={0} max={30} onChange={(v) => edit('blur', v)} />
      </div>
      <div className="control-divider">Hover Effects</div>
      <Slider
        label={`Hover Scale (${c.hoverScale}x)`}
        value={c.hoverScale}
        min={0.8}
        max={1.5}
        step={0.01}
        onChange={(v) => edit('hoverScale', v)}
      />
      <div className="control-row">
        <Slider label="Hover Opacity" value={c.hoverOpacity} min={0} max={1} step={0.1} onChange={(v) => edit('hoverOpacity', v)} />
        <Field label="Hover Color">
          {(id) => <input id={id} type="color" value={c.hoverColor} onChange={(e) => edit('hoverColor', e.target.value)} />}
        </Field>
      </div>
    </>
  );
}

function PictureControls({ element, edit }) {
  // An empty box counts as 0; sizes are not clamped.
  const number = (field) => (e) => edit(field, Number(e.target.value));
  return (
    <div className="control-group">
      <label>Current SVG Size</label>
      <div className="control-row">
        <input type="number" aria-label="Width" value={element.width} onChange={number('width')} />
        <input type="number" aria-label="Height" value={element.height} onChange={number('height')} />
      </div>
    </div>
  );
}

async function copyText(text) {
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    // A failure passes silently.
  }
}

export default function Designer() {
  const { state, actions, drag } = useDesignerState();
  const { elements, selectedId, svgDraft, draggingId, zoom } = state;
  const [windowHandle, setWindowHandle] = useState(null);

  useEffect(() => {
    try {
      setWindowHandle(getCurrentWindow());
    } catch {
      // Without a handle the title bar buttons stay inert.
    }
  }, []);

  const selected = elements.find((e) => e.id === selectedId) ?? null;
  const windowRequest = (name) => () => {
    windowHandle?.[name]().catch(() => {});
  };

  return (
    <div
      className="playground-container"
      onPointerMove={drag.move}
      onPointerUp={drag.end}
      onPointerCancel={drag.end}
      onLostPointerCapture={drag.end}
    >
      <ShaderBackground />
      <div className="playground-titlebar" data-qvl-drag-region="true">
        <div className="titlebar-left">
          <span className="titlebar-icon">🛠</span>
          <span className="titlebar-text">Quorvalen Designer</span>
        </div>
        <div className="titlebar-controls">
          <button type="button" className="ctrl-btn minimize" onClick={windowRequest('minimize')}>
            —
          </button>
          <button type="button" className="ctrl-btn close" onClick={windowRequest('close')}>
            ✕
          </button>
        </div>
      </div>

      <div className="playground-layout">
        <aside className="playground-sidebar">
          <h3>Properties</h3>
          {selected?.type === 'button' && <ButtonControls element={selected} edit={actions.edit} />}
          {selected?.type === 'svg' && <PictureControls element={selected} edit={actions.edit} />}
          <hr className="divider" />
          <Field label="Insert SVG Code">
            {(id) => (
              <>
                <textarea id={id} rows={5} value={svgDraft} placeholder="<svg>...</svg>" onChange={(e) => actions.setDraft(e.target.value)} />
                <button type="button" className="primary-btn" onClick={actions.addPicture}>
                  Add SVG Element
                </button>
              </>
            )}
          </Field>
          <div className="control-group">
            <label>Layers (Order: Back → Front)</label>
            <div className="layers-list">
              {elements.map((element) => (
                <LayerRow
                  key={element.id}
                  element={element}
                  active={element.id === selectedId}
                  onSelect={actions.select}
                  onLayer={actions.layer}
                />
              ))}
            </div>
          </div>
        </aside>

        <main className="playground-main">
          <div className="canvas-container">
            <div className="zoom-controls">
              <button type="button" className="zoom-btn" onClick={actions.zoomOut}>
                —
              </button>
              <span className="zoom-text">{zoomPercent(zoom)}</span>
              <button type="button" className="zoom-btn" onClick={actions.zoomIn}>
                +
              </button>
              <button type="button" className="zoom-btn" onClick={actions.zoomReset}>
                Reset
              </button>
            </div>
            <div className="canvas-content" style={{ transform: `scale(${zoom})` }}>
              <div className="preview-label">{canvasLabel(zoom)}</div>
              {elements.map((element) => (
                <CanvasElement
                  key={element.id}
                  element={element}
                  selected={element.id === selectedId}
                  dragging={element.id === draggingId}
                  zoom={zoom}
                  onPress={drag.start}
                />
              ))}
            </div>
          </div>

          <div className="code-container">
            <div className="preview-label">Generated Composition Code</div>
            <pre className="code-block">
              <span style={BLOCK}>{CODE_HEADER + '\n'}</span>
              {elements.length === 0 && <span style={BLOCK}>{'\n'}</span>}
              {elements.map((element) => (
                <CodePart key={element.id} element={element} />
              ))}
              <span style={BLOCK}>{CODE_FOOTER}</span>
              <button type="button" className="copy-btn" onClick={() => copyText(compositionCode(elements))}>
                Copy
              </button>
            </pre>
          </div>
        </main>
      </div>
    </div>
  );
}
