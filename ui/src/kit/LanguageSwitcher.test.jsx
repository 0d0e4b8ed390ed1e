import { cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import LanguageSwitcher from './LanguageSwitcher.jsx';

afterEach(cleanup);

describe('LanguageSwitcher', () => {
  it('opens the list, marks the chosen entry, shows EN after "English" and closes', () => {
    const { container } = render(<LanguageSwitcher className="header-lang-switcher" style={{ marginTop: 4 }} />);
    const root = container.firstChild;
    const q = (selector) => container.querySelector(selector);
    expect(root.className).toBe('lang-switcher-container header-lang-switcher');
    expect(root.style.marginTop).toBe('4px');
    expect(q('.lang-label').textContent).toBe('RU');
    expect(q('.lang-arrow').className).toBe('lang-arrow down');
    expect(q('.lang-dropdown')).toBeNull();

    fireEvent.click(q('.lang-switcher-btn'));
    expect(root.className).toBe('lang-switcher-container header-lang-switcher open');
    expect(q('.lang-arrow').className).toBe('lang-arrow up');
    const options = [...container.querySelectorAll('.lang-option')];
    expect(options.map((o) => [o.className, o.textContent])).toEqual([
      ['lang-option active', 'Русский'],
      ['lang-option', 'English'],
    ]);

    fireEvent.click(options[1]);
    expect(q('.lang-dropdown')).toBeNull();
    expect(q('.lang-label').textContent).toBe('EN');

    fireEvent.click(q('.lang-switcher-btn'));
    expect([...container.querySelectorAll('.lang-option')].map((o) => o.className)).toEqual(['lang-option', 'lang-option active']);
    fireEvent.click(q('.lang-switcher-btn'));
    expect(q('.lang-dropdown')).toBeNull();
  });

  it('starts again at RU when shown anew', () => {
    const first = render(<LanguageSwitcher />);
    fireEvent.click(first.container.querySelector('.lang-switcher-btn'));
    fireEvent.click(first.container.querySelectorAll('.lang-option')[1]);
    first.unmount();
    const second = render(<LanguageSwitcher />);
    expect(second.container.querySelector('.lang-label').textContent).toBe('RU');
  });
});
