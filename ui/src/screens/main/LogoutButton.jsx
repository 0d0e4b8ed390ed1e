// The sign-out button: a plate, a shield and an arrow, stacked.

export default function LogoutButton({ onClick, title = 'Выход' }) {
  return (
    <button type="button" className="logout-button" title={title} onClick={onClick}>
      <span className="logout-layer layer-bg">
        <svg width="60" height="60" viewBox="0 0 60 60" xmlns="http://www.w3.org/2000/svg">
          <path d="M0 13.18L13.37 0H60V46.05L47 59.59H0Z" fill="#FFFFFF" fillOpacity="0.1" />
        </svg>
      </span>
      <span className="logout-layer layer-shield">
        <svg width="32" height="43" viewBox="0 0 32 43" xmlns="http://www.w3.org/2000/svg">
          <path d="M0 8.4L8.4 0H32V33.2L22.8 42.4H0Z" fill="#9E97AC" />
        </svg>
      </span>
      <span className="logout-layer layer-icon">
        <svg width="21" height="12" viewBox="0 0 21 12" fill="none" xmlns="http://www.w3.org/2000/svg">
          <path d="M0 6H19M14 1L19 6L14 11" stroke="#FFFFFF" strokeWidth="2" />
        </svg>
      </span>
    </button>
  );
}
