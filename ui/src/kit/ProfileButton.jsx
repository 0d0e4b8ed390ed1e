import { useId, useState } from 'react';
import { classNames } from './classNames.js';

const DEFAULT_OUTLINE =
  'M103.833 0.5H0.5V38.5L15.5 53.5L109.833 53.5L115.333 48H203.979L208.479 52.5H222.979L241.979 33.5V6.5H109.833L103.833 0.5Z';
const BACK_OUTLINE =
  'M103.833 0.5H0.5V38.5L15.5 53.5L109.833 53.5L115.333 48H151.166L155.666 52.5H170.166L189.166 33.5V6.5H109.833L103.833 0.5Z';
const SETTINGS_OUTLINE = 'M1 18.5V32V42H169L186.5 24.5V1H18.5L1 18.5Z';
const LEFT_ACCENT = 'M7.5 12.9902L0 0V38.5L15 53L7.5 35.5V12.9902Z';
const RIGHT_ACCENT =
  'M30.8214 11.9997L37.3214 0V26.2863L18.6077 44.9997H4.52201L-7.62939e-06 40.4997H13.8214L30.8214 23.5V11.9997Z';

export const VARIANTS = ['default', 'back', 'settings'];

// Gradients live in user space; `stops` are [offset, colour, opacity?].
function Gradient({ id, from, to, stops }) {
  return (
    <defs>
      <linearGradient id={id} x1={from[0]} y1={from[1]} x2={to[0]} y2={to[1]} gradientUnits="userSpaceOnUse">
        {stops.map(([offset, color, opacity]) => (
          <stop key={offset} offset={offset} stopColor={color} stopOpacity={opacity} />
        ))}
      </linearGradient>
    </defs>
  );
}

const outlineStops = (edge, middle) => [[0, edge], [0.5, middle], [1, edge]];
const ACCENT_STOPS = [[0, '#D69FFF'], [0.5, '#3D1C59'], [1, '#3D1C59', 0]];

function LeftAccent({ id, style = { left: '1.78px', top: '0.34px' } }) {
  return (
    <div className="svg-element" style={style}>
      <svg width="15" height="53" viewBox="0 0 15 53" fill="none">
        <path d={LEFT_ACCENT} fill={`url(#${id})`} fillOpacity="0.5" />
        <Gradient id={id} from={[7.5, 0]} to={[7.5, 53]} stops={ACCENT_STOPS} />
      </svg>
    </div>
  );
}

function RightAccent({ id, style = { right: 0, top: '6.89px' } }) {
  return (
    <div className="svg-element" style={style}>
      <svg width="38" height="45" viewBox="0 0 38 45" fill="none">
        <path d={RIGHT_ACCENT} fill={`url(#${id})`} fillOpacity="0.5" />
        <Gradient id={id} from={[12.8214, 25.5]} to={[39.3214, 52]} stops={ACCENT_STOPS} />
      </svg>
    </div>
  );
}

function DefaultOutline({ id, edge, middle }) {
  return (
    <div className="svg-element" style={{ left: 0, top: 0, width: '100%' }}>
      <svg width="100%" height="54" viewBox="0 0 243 54" preserveAspectRatio="none" fill="none">
        <path d={DEFAULT_OUTLINE} fill={`url(#${id})`} stroke="#9E83BD" />
        <Gradient id={id} from={[107.333, 0.5]} to={[107.333, 53.5]} stops={outlineStops(edge, middle)} />
      </svg>
    </div>
  );
}

// The drawing layers of each variant. Gradient ids carry the instance's id:
// a bare id would resolve to the first button in the document, which breaks
// the fill when that button sits in a hidden (display: none) subtree.
function drawing(variant, isHovered, uid) {
  const id = (name) => `${uid}-${name}`;
  if (variant === 'default') {
    return (
      <>
        <div className={classNames('btn-layer', !isHovered && 'visible')}>
          <DefaultOutline id={id('p1')} edge="#5E4C74" middle="#0F0624" />
          <LeftAccent id={id('p2')} />
          <RightAccent id={id('p3')} />
        </div>
        <div className={classNames('btn-layer', isHovered && 'visible')}>
          <DefaultOutline id={id('p4')} edge="#76549F" middle="#2A1359" />
          <RightAccent id={id('p5')} />
          <LeftAccent id={id('p6')} />
        </div>
      </>
    );
  }
  if (variant === 'back') {
    return (
      <div className="btn-layer visible">
        <div className="svg-element" style={{ left: 0, top: 0, width: '100%', height: '100%' }}>
          <svg width="100%" height="54" viewBox="0 0 190 54" preserveAspectRatio="none" fill="none">
            <path
              d={BACK_OUTLINE}
              fill={`url(#${id('back_gradient_new')})`}
              fillOpacity={isHovered ? 0.5 : 0.3}
              stroke="#B18FD9"
              strokeWidth="1"
            />
            <Gradient
              id={id('back_gradient_new')}
              from={[107.333, 0.5]}
              to={[107.333, 53.5]}
              stops={outlineStops('#8E64C2', '#5630A8')}
            />
          </svg>
        </div>
        <LeftAccent id={id('p2_back')} />
        <RightAccent id={id('p3_back')} style={{ right: '-0.6px', top: '6.5px' }} />
      </div>
    );
  }
  if (variant === 'settings') {
    return (
      <div className="btn-layer visible">
        <div className="svg-element" style={{ left: 0, top: 0, width: '100%', height: '100%' }}>
          <svg width="100%" height="43" viewBox="0 0 188 43" preserveAspectRatio="none" fill="none">
            <path
              d={SETTINGS_OUTLINE}
              fill="#3F3B46"
              stroke={`url(#${id('settings_stroke_gradient')})`}
              strokeWidth="2"
              strokeLinejoin="bevel"
            />
            <Gradient
              id={id('settings_stroke_gradient')}
              from={[93.4103, 1]}
              to={[93.4103, 42]}
              stops={[[0, '#A870F5'], [1, '#A870F5', 0]]}
            />
          </svg>
        </div>
      </div>
    );
  }
  return null;
}

export default function ProfileButton({
  onClick,
  text = 'ЛИЧНЫЙ КАБИНЕТ',
  type = 'button',
  disabled = false,
  width,
  variant = 'default',
  children,
  icon,
  className = '',
}) {
  const [isHovered, setIsHovered] = useState(false);
  const uid = useId().replace(/[^A-Za-z0-9_-]/g, '');

  return (
    <button
      type={type}
      className={classNames('profile-custom-btn', disabled && 'disabled', variant, className)}
      style={width !== undefined ? { width } : undefined}
      onClick={onClick}
      disabled={disabled}
      onMouseEnter={() => !disabled && setIsHovered(true)}
      onMouseLeave={() => !disabled && setIsHovered(false)}
    >
      {drawing(variant, isHovered, `qvl${uid}`)}
      <div className="profile-btn-content">
        {icon && <div className="profile-btn-icon">{icon}</div>}
        <span className="profile-btn-text">{children ?? text}</span>
      </div>
    </button>
  );
}
