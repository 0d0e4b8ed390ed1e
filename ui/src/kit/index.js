export { default as ShaderBackground } from './ShaderBackground.jsx';
export { default as GlassFrame } from './GlassFrame.jsx';
export { default as CyberInput } from './CyberInput.jsx';
export { default as ProfileButton } from './ProfileButton.jsx';
export { default as LanguageSwitcher } from './LanguageSwitcher.jsx';
export { default as SkinControlButton } from './SkinControlButton.jsx';
