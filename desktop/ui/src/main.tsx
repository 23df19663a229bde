import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './styles/index.css';
import './maps/slots';
import { AppShell } from './shell/AppShell';
import { ScreenErrorBoundary } from './shell/ScreenErrorBoundary';
import { startWatchdog } from './shell/watchdog';

document.title = 'ZOR ZE Riruru';
createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <ScreenErrorBoundary>
      <AppShell />
    </ScreenErrorBoundary>
  </StrictMode>,
);
startWatchdog();
