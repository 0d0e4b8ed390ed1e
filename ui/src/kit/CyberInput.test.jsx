import { cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import CyberInput from './CyberInput.jsx';

afterEach(cleanup);

describe('CyberInput', () => {
  it('draws both frames behind a text field, with the default pictures', () => {
    const { container } = render(<CyberInput value="" onChange={() => {}} />);
    const group = container.firstChild;
    expect(group.className).toBe('cyber-input-group');
    const [normal, hover, field] = group.children;
    expect([normal.className, normal.getAttribute('src'), normal.getAttribute('alt')]).toEqual(['input-frame normal', '/assets/images/frametext.png', '']);
    expect([hover.className, hover.getAttribute('src'), hover.getAttribute('alt')]).toEqual(['input-frame hover', '/assets/images/frametexthover.png', '']);
    expect([field.className, field.type, field.placeholder, field.disabled]).toEqual(['cyber-input', 'text', '', false]);
    expect(field.hasAttribute('maxlength')).toBe(false);
  });

  it('reports the whole new text on every edit', () => {
    const onChange = vi.fn();
    const { container } = render(<CyberInput value="ab" onChange={onChange} />);
    fireEvent.change(container.querySelector('input'), { target: { value: 'abc' } });
    expect(onChange).toHaveBeenCalledWith('abc');
  });

  it('passes type, placeholder, maxLength and pictures on; disabled greys the group', () => {
    const { container } = render(
      <CyberInput value="" onChange={() => {}} type="password" placeholder="Пароль" maxLength={4} className="win-size-cyber" imgNormal="/a.png" imgHover="/b.png" disabled />,
    );
    const group = container.firstChild;
    const field = group.querySelector('input');
    expect(group.className).toBe('cyber-input-group win-size-cyber disabled');
    expect([field.type, field.placeholder, field.maxLength, field.disabled]).toEqual(['password', 'Пароль', 4, true]);
    expect([...group.querySelectorAll('img')].map((img) => img.getAttribute('src'))).toEqual(['/a.png', '/b.png']);
  });

  it('takes the focus when autoFocus is set', () => {
    const { container } = render(<CyberInput value="" onChange={() => {}} autoFocus />);
    expect(document.activeElement).toBe(container.querySelector('input'));
  });
});
