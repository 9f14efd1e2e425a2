// The ad filter's engine, run by Node.js for the capture (capture/AdFilter.h):
// Ghostery's adblocker, loaded from the engine that scripts/update-filter-rules
// built from EasyList. Started as `node AdFilterHelper.cjs BUNDLE ENGINE`, it
// reads questions on its descriptor 3 and writes answers on its descriptor
// 4, each a JSON text followed by a NUL byte, as the browser's pipes do; it
// first says {"ready": true}, then answers each question:
//   {"match": {"url", "sourceUrl", "type"}}    -> {"block": true|false}
//   {"cosmetics": {"url", "classes", "ids", "hrefs"}} -> {"styles": "CSS"}
'use strict';
const fs = require('fs');

const { FiltersEngine, Request } = require(process.argv[2]);
const engine = FiltersEngine.deserialize(new Uint8Array(fs.readFileSync(process.argv[3])));

function hostOf(url) {
  try { return new URL(url).hostname; } catch (e) { return ''; }
}

function answer(question) {
  if (question.match) {
    const { url, sourceUrl, type } = question.match;
    const request = Request.fromRawDetails({ url, sourceUrl, type });
    return { block: engine.match(request).match === true };
  }
  if (question.cosmetics) {
    const { url } = question.cosmetics;
    const texts = (list) => (Array.isArray(list) ? list.filter((t) => typeof t === 'string') : []);
    const [classes, ids, hrefs] = [question.cosmetics.classes, question.cosmetics.ids, question.cosmetics.hrefs].map(texts);
    const hostname = hostOf(url);
    const { styles } = engine.getCosmeticsFilters({
      url, hostname, domain: hostname, classes, ids, hrefs,
      getBaseRules: true, getInjectionRules: false, getExtendedRules: false,
      getRulesFromHostname: true, getRulesFromDOM: true,
    });
    return { styles };
  }
  return { error: 'not a question' };
}

function say(reply) {
  const bytes = Buffer.from(JSON.stringify(reply) + '\0');
  for (let done = 0; done < bytes.length;) {
    try { done += fs.writeSync(4, bytes, done); } catch (e) { if (e.code !== 'EAGAIN') process.exit(0); }
  }
}

let pending = '';
const questions = fs.createReadStream(null, { fd: 3, encoding: 'utf8' });
questions.on('data', (chunk) => {
  pending += chunk;
  for (let end; (end = pending.indexOf('\0')) >= 0; pending = pending.slice(end + 1)) {
    let reply;
    try { reply = answer(JSON.parse(pending.slice(0, end))); } catch (e) { reply = { error: String(e && e.message || e) }; }
    say(reply);
  }
});
questions.on('end', () => process.exit(0));
questions.on('error', () => process.exit(0));
say({ ready: true });
