import { z } from 'zod';

// The page runs under a content security policy without 'unsafe-eval'; zod must not even probe
// for `new Function`, which the policy would report as a violation.
z.config({ jitless: true });

export { z };
