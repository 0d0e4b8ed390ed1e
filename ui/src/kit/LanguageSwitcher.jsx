import { useState } from 'react';
import { classNames } from './classNames.js';

export const LANGUAGES = [
  { code: 'ru', label: 'Русский', flag: '🇷🇺' },
  { code: 'en', label: 'English', flag: '🇺🇸' },
];

// Only its own display follows the choice: no text of the page is translated
// and nothing is stored.
export default function LanguageSwitcher({ className = '', style = {} }) {
  const [isOpen, setIsOpen] = useState(false);
  const [selectedLanguage, setSelectedLanguage] = useState(LANGUAGES[0].code);

  const choose = (code) => {
    setSelectedLanguage(code);
    setIsOpen(false);
  };

  return (
    <div className={classNames('lang-switcher-container', className, isOpen && 'open')} style={style}>
      <div className="lang-switcher-btn" onClick={() => setIsOpen((open) => !open)}>
        <svg className="lang-svg-bg" width="150" height="34" viewBox="0 0 150 34" preserveAspectRatio="none">
          <path d="M0.000319958 10C0.000319958 36.5 0 29 0 34H139.686L149.686 24V0H8.49995L0.000319958 10Z" fill="white" fillOpacity="0.1" />
        </svg>
        <div className="lang-current">
          <span className="lang-label">{selectedLanguage.toUpperCase()}</span>
          <span className={classNames('lang-arrow', isOpen ? 'up' : 'down')}>▼</span>
        </div>
      </div>
      {isOpen && (
        <div className="lang-dropdown">
          <svg className="lang-dropdown-bg" width="150" height="100" viewBox="0 0 150 100" preserveAspectRatio="none">
            <path d="M0 10V100H139.686L149.686 90L149.685 0H8.49963L0 10Z" fill="white" fillOpacity="0.1" />
          </svg>
          <div className="lang-options">
            {LANGUAGES.map((language) => (
              <div
                key={language.code}
                className={classNames('lang-option', language.code === selectedLanguage && 'active')}
                onClick={() => choose(language.code)}
              >
                <span className="lang-option-label">{language.label}</span>
              </div>
            ))}
          </div>
        </div>
      )}
    </div>
  );
}
