import { useEffect, useState } from 'react';
import { ShieldAlert, ShieldCheck } from 'lucide-react';
import { AppDialog } from '../components/ui/dialog';
import { Button } from '../components/ui/button';
import { Checkbox } from '../components/ui/field';
import { useConnectionStore } from './connection-store';

/** Puts the core's host-key question to the user: trust or reject, a changed key only after a tick. */
export function HostKeyDialog() {
  const challenge = useConnectionStore((state) => state.challenge);
  const answer = useConnectionStore((state) => state.answerChallenge);
  const [verified, setVerified] = useState(false);
  const [answering, setAnswering] = useState(false);

  useEffect(() => {
    setVerified(false);
  }, [challenge?.sessionId, challenge?.fingerprint]);

  if (!challenge) return null;
  const { conflict, address } = challenge;
  const respond = (trust: boolean) => {
    if (answering) return;
    setAnswering(true);
    void answer(trust).finally(() => setAnswering(false));
  };

  return (
    <AppDialog
      open
      topmost
      locked
      onEscape={() => respond(false)}
      onOpenChange={() => undefined}
      title={
        <span className="flex items-center gap-2">
          {conflict ? (
            <ShieldAlert className="h-5 w-5 text-danger" aria-hidden="true" />
          ) : (
            <ShieldCheck className="h-5 w-5 text-accent" aria-hidden="true" />
          )}
          {conflict ? 'The remote host key has changed' : 'Trust this host for the first time?'}
        </span>
      }
      description={
        conflict
          ? `A trusted key was already saved for ${address}, but the server is now presenting a different ${challenge.algorithm} fingerprint. This can indicate an active attack. Reject unless you have verified the change with the host operator. Accepting replaces the previously trusted fingerprint.`
          : `You are about to connect to ${address}. Verify the fingerprint out-of-band before trusting it.`
      }
      testId="host-key-dialog"
      footer={
        <>
          <Button variant="secondary" onClick={() => respond(false)} disabled={answering}>
            Reject
          </Button>
          <Button
            variant={conflict ? 'danger' : 'primary'}
            disabled={answering || (conflict && !verified)}
            onClick={() => respond(true)}
          >
            {conflict ? 'Replace trusted key & connect' : 'Trust & connect'}
          </Button>
        </>
      }
    >
      <dl className="grid grid-cols-[max-content_1fr] gap-x-4 gap-y-2 rounded-lg border border-line bg-canvas p-4 font-mono text-xs">
        <dt className="text-muted">Host</dt>
        <dd className="break-all text-ink">{address}</dd>
        <dt className="text-muted">Algorithm</dt>
        <dd className="break-all text-ink">{challenge.algorithm}</dd>
        <dt className="text-muted">Type</dt>
        <dd className="break-all text-ink">{challenge.keyType}</dd>
        <dt className="text-muted">Fingerprint</dt>
        <dd data-testid="host-key-fingerprint" className="break-all text-ink">
          {challenge.fingerprint}
        </dd>
      </dl>
      {conflict && (
        <label className="mt-4 flex items-start gap-3 text-sm leading-5 text-ink">
          <Checkbox checked={verified} onChange={(event) => setVerified(event.target.checked)} className="mt-0.5 accent-[rgb(var(--danger))]" />
          I verified this fingerprint change with the host operator and want to replace the previously trusted key.
        </label>
      )}
    </AppDialog>
  );
}
