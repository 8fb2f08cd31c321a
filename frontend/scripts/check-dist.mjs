// Fails the build unless dist/ holds exactly the ten files the program's asset table expects:
// the page, the favicon, one main script, one stylesheet, the three terminal modules and the
// three images.
import { readdirSync, statSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

const dist = join(dirname(fileURLToPath(import.meta.url)), '..', 'dist');

const EXPECTED = [
  /^index\.html$/,
  /^favicon\.png$/,
  /^assets\/index-[\w-]+\.js$/,
  /^assets\/index-[\w-]+\.css$/,
  /^assets\/xterm-[\w-]+\.js$/,
  /^assets\/addon-fit-[\w-]+\.js$/,
  /^assets\/addon-web-links-[\w-]+\.js$/,
  /^assets\/korvelt-mark-[\w-]+\.png$/,
  /^assets\/korvelt-dark-[\w-]+\.png$/,
  /^assets\/korvelt-logo-[\w-]+\.png$/,
];

function files(folder) {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    return statSync(path).isDirectory() ? files(path) : [relative(dist, path).replaceAll('\\', '/')];
  });
}

const built = files(dist).sort();
const unmatched = built.filter((file) => !EXPECTED.some((pattern) => pattern.test(file)));
const missing = EXPECTED.filter((pattern) => built.filter((file) => pattern.test(file)).length !== 1);
if (unmatched.length > 0 || missing.length > 0 || built.length !== EXPECTED.length) {
  console.error('The front-end build does not match the asset table.');
  if (unmatched.length > 0) console.error(`Unexpected files: ${unmatched.join(', ')}`);
  if (missing.length > 0) console.error(`Missing or repeated: ${missing.map(String).join(', ')}`);
  process.exit(1);
}
