// The page's root component. The screens are mounted here as they are built.
export default function App() {
  return <div className="app-container" />;
}
