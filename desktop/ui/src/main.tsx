import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './styles/index.css';
import './maps/slots';
import './services/slots';
import './cluster/slots';
import './contest/slots';
import { AppShell } from './shell/AppShell';
import { ScreenErrorBoundary } from './shell/ScreenErrorBoundary';
import { startWatchdog } from './shell/watchdog';
import { backend, testHooksWanted, windows } from './backend';
import { useStore } from './store';

document.title = 'ZOR ZE Riruru';
createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <ScreenErrorBoundary>
      <AppShell />
    </ScreenErrorBoundary>
  </StrictMode>,
);
startWatchdog();

// For the whole-program and browser tests: they call commands and place
// windows the way the page does, read the state a window shows (a pop-out has
// no other way to tell) and fill the store's fields as the page's flows would.
// The store holds the service passwords, so an operator's program never
// exposes them this way.
void testHooksWanted().then((on) => {
  if (on) Object.assign(window, { __backend: backend, __windows: windows, __store: useStore });
});
