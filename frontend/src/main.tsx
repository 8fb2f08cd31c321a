import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './app/App';
import { startPage } from './app/page-start';
import { InterfaceErrorBoundary } from './components/InterfaceErrorBoundary';
import { applyUiTheme, DEFAULT_THEME_PREFERENCE, resolveUiTheme, systemPrefersLight } from './lib/theme';
import { useViewStateStore } from './stores/view-state-store';
import './index.css';

// Resolve and paint the starting theme before the first render so neither colours nor images flash.
const startingTheme = resolveUiTheme(DEFAULT_THEME_PREFERENCE, systemPrefersLight());
useViewStateStore.getState().setTheme(startingTheme);
applyUiTheme(document.documentElement, startingTheme);

const container = document.getElementById('root');
if (!container) throw new Error('The page has no #root element.');

createRoot(container).render(
  <StrictMode>
    <InterfaceErrorBoundary>
      <App />
    </InterfaceErrorBoundary>
  </StrictMode>,
);

void startPage();
