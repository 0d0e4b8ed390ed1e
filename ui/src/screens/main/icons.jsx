// Small drawings of the main screen.

// The chat service's logo for the community link, 61 × 44.
export function CommunityLogo() {
  return (
    <svg width="61" height="44" viewBox="0 0 61 44" xmlns="http://www.w3.org/2000/svg">
      <path
        fill="#5865F2"
        d="M51.6 3.7A50 50 0 0 0 39.3 0l-1.6 3.2a46 46 0 0 0-14.4 0L21.7 0A50 50 0 0 0 9.4 3.7C1.6 15.3-.5 26.6.5 37.7A50 50 0 0 0 15.6 44l3-4.1a32 32 0 0 1-4.8-2.3l1.2-.9a36 36 0 0 0 30.9 0l1.2.9a32 32 0 0 1-4.8 2.3l3 4.1a50 50 0 0 0 15.1-6.3c1.2-12.9-2.1-24.1-8.8-34ZM20.4 31c-3 0-5.4-2.7-5.4-6.1s2.4-6.1 5.4-6.1 5.5 2.8 5.4 6.1c0 3.4-2.4 6.1-5.4 6.1Zm20.2 0c-3 0-5.4-2.7-5.4-6.1s2.4-6.1 5.4-6.1 5.5 2.8 5.4 6.1c0 3.4-2.4 6.1-5.4 6.1Z"
      />
    </svg>
  );
}

// Two slider bars with square knobs, drawn in whole pixels, 24 × 24 white.
export function SettingsIcon() {
  return (
    <svg width="24" height="24" viewBox="0 0 24 24" fill="#FFFFFF" shapeRendering="crispEdges"
      xmlns="http://www.w3.org/2000/svg">
      <rect x="2" y="7" width="20" height="2" />
      <rect x="6" y="5" width="6" height="6" />
      <rect x="2" y="16" width="20" height="2" />
      <rect x="13" y="14" width="6" height="6" />
    </svg>
  );
}
